// Error modules: the registry of reporting modules, the report globals, the
// alert boxes and the fatal-signal handlers.
#pragma once

#include <cstddef>
#include <cstdint>

// The start-up record every library module is given: the first 32-bit word
// is the module's report-errors flag; a module's own record may hold more.
struct PK_ERROR_INIT {
  int32_t report_errors;
};

enum {
  PK_ERROR_MAX_MODULES = 100,
  PK_ERROR_NAME_MAX = 40,  // characters, without the NUL
  PK_ERROR_TEXT_SIZE = 512,
  PK_ERROR_FILE_LINE_SIZE = 256,
};

// Messages of the error module itself.
enum {
  PK_ERROR_MSG_TOO_MANY_MODULES = 0,
  PK_ERROR_MSG_NAME_TOO_LONG = 1,
};

extern int32_t pk_error_module;  // id of the module being reported
extern int32_t pk_error_code;    // message number in that module's table
extern char pk_error_text[PK_ERROR_TEXT_SIZE];            // detail of the report
extern char pk_error_file_line[PK_ERROR_FILE_LINE_SIZE];  // "(File: %s, Line: %d)"
extern int32_t pk_error_debug;   // global report switch beside every module's flag

int pk_error_init(const PK_ERROR_INIT* init);
int pk_error_deinit();

// Registers a module and its message table of `count` texts; returns its id,
// or -1. The array form takes the count from the table itself.
int pk_error_register(const char* name, const char* const* table, int count);
template <std::size_t N>
inline int pk_error_register(const char* name, const char* const (&table)[N]) {
  return pk_error_register(name, table, static_cast<int>(N));
}

// Shows the current report (pk_error_module, pk_error_code, pk_error_text).
void pk_error_detail();
// Shows the caller's text as an alert; the second argument is ignored.
void pk_error(const char* text, long ignored = 0);
void pk_error_set_file_line(const char* file, int line);
const char* pk_error_call_stack(const char* function, const char* file, int line);
void pk_error_signal_handler(int signal_number);

// The report rule shared by every module: sets pk_error_module and
// pk_error_code, then shows the report when the start-up record's first word
// (the report flag) is set or pk_error_debug is. A null record is a clear flag.
void pk_error_report(const void* start_record, int module_id, int code);
// Like pk_error_report, but shows the alert whatever the flags.
void pk_error_report_always(int module_id, int code);
// Writes a printf-style detail into pk_error_text, cut to fit.
void pk_error_set_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
