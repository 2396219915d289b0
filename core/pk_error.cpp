// Error modules: registry, report rule, alerts and fatal-signal handlers.
#include "core/pk_error.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/pk_io.h"
#include "display/pk_dsp.h"
#include "platform/pf_file.h"
#include "platform/pf_signal.h"

// Turns a module id and a message number into an alert box. Modules register a name and a message
// table and get an index back; a report stores that index and a code in globals, and the alert
// looks both up and adds the detail text and file line. Initialisation has to come before other
// modules register, since it empties the table and so voids earlier ids. Fatal signals take a
// separate path that does not touch the registry.
int32_t pk_error_module;
int32_t pk_error_code;
char pk_error_text[PK_ERROR_TEXT_SIZE];
char pk_error_file_line[PK_ERROR_FILE_LINE_SIZE];
int32_t pk_error_debug;

struct error_module {
  char name[PK_ERROR_NAME_MAX + 1];
  const char* const* table;
  int count;
};

static error_module s_modules[PK_ERROR_MAX_MODULES];
static int s_module_count;
static const PK_ERROR_INIT* s_init;
static int s_id;
// Reports come from the timer thread too: one alert is composed at a time.
// The box is shown outside the lock, since showing it may allocate and the
// memory manager reports while holding its own lock.
static std::mutex s_alert_lock;

static const char* const s_messages[] = {
    "Warning!  Too many modules in pk_error",
    "Warning!  Module name over 40 characters.  Tisk Tisk.",
};

static const char CALL_STACK_TEXT[] = "CallStack Disabled in this version";

// printf into a fixed buffer, cut to fit.
static void compose(char* dst, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
static void compose(char* dst, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(dst, size, format, args);
  va_end(args);
}

// Ignores its arguments and returns a static string, so callers must not free or change it.
const char* pk_error_call_stack(const char*, const char*, int) { return CALL_STACK_TEXT; }

int pk_error_init(const PK_ERROR_INIT* init) {
  pf_signal_install(SIGFPE, pk_error_signal_handler);
  pf_signal_install(SIGSEGV, pk_error_signal_handler);
  pf_signal_install(SIGILL, pk_error_signal_handler);
  if (init && init->report_errors) {
    char path[PK_IO_PATH_MAX];
    // sizeof counts the NUL, so the name needs 12 bytes and a folder of up to 1012 characters fits
    // the 1024-byte path. Otherwise the bare name is used.
    if (pk_io_get_write_dir("Warning.txt", path, sizeof path) == 1 &&
        std::strlen(path) + sizeof "Warning.txt" <= sizeof path) {
      std::strcat(path, "Warning.txt");
    } else {
      std::strcpy(path, "Warning.txt");
    }
    pf_remove(path);
  }
  std::memset(s_modules, 0, sizeof s_modules);
  s_module_count = 0;
  s_init = init;
  // Runs once the table is empty, so this module's own entry gets id 0, the one registration
  // failures are reported under.
  s_id = pk_error_register("Error", s_messages);
  pk_error_text[0] = 0;
  pk_error_file_line[0] = 0;
  return 1;
}

int pk_error_deinit() { return 1; }

int pk_error_register(const char* name, const char* const* table, int count) {
  if (!name || !table || count < 0) return -1;
  if (s_module_count >= PK_ERROR_MAX_MODULES) {
    pk_error_report(s_init, s_id, PK_ERROR_MSG_TOO_MANY_MODULES);
    return -1;
  }
  // An overlong name is reported but still registered, cut to its first 40 characters.
  if (std::strlen(name) > PK_ERROR_NAME_MAX) {
    pk_error_report(s_init, s_id, PK_ERROR_MSG_NAME_TOO_LONG);
  }
  error_module& m = s_modules[s_module_count];
  std::strncpy(m.name, name, PK_ERROR_NAME_MAX);
  m.name[PK_ERROR_NAME_MAX] = 0;
  // Only the pointer is kept: the table must outlive every report that may look it up.
  m.table = table;
  m.count = count;
  // The id is the index of the slot just filled, so ids run from 0 to 99.
  return s_module_count++;
}

void pk_error_detail() {
  std::unique_lock<std::mutex> hold(s_alert_lock);
  // An id or a code outside the registry shows as unknown rather than
  // reading past a table.
  const char* module = "(unknown)";
  const char* message = "(unknown)";
  // A module whose registration failed reports with id -1 and lands in the unknown case.
  if (pk_error_module >= 0 && pk_error_module < s_module_count) {
    const error_module& m = s_modules[pk_error_module];
    module = m.name;
    if (pk_error_code >= 0 && pk_error_code < m.count && m.table[pk_error_code]) {
      message = m.table[pk_error_code];
    }
  }
  // A longer alert is cut to the 512 bytes of the box text.
  char text[PK_ERROR_TEXT_SIZE];
  if (pk_error_file_line[0]) {
    compose(text, sizeof text, "In module %s \n\n %s\n\n%s\n\n%s", module, message,
            pk_error_text, pk_error_file_line);
  } else {
    compose(text, sizeof text, "In module %s \n\n %s\n\n%s", module, message, pk_error_text);
  }
  // The detail belongs to one alert; clearing it under the lock keeps it out of the next.
  pk_error_text[0] = 0;
  hold.unlock();
  pk_dsp_message_box(text, "Alert", 48);
  pk_dsp_message_box(pk_error_call_stack("pk_error_detail", "pk_error", __LINE__), "", 0);
}

void pk_error(const char* text, long) {
  pk_dsp_message_box(text ? text : "", "Alert", 48);
  pk_dsp_message_box(pk_error_call_stack("pk_error", "pk_error", __LINE__), "", 0);
}

void pk_error_set_file_line(const char* file, int line) {
  compose(pk_error_file_line, sizeof pk_error_file_line, "(File: %s, Line: %d)", file ? file : "(null)",
          line);
}

// Other signals return without showing anything. The box is shown without s_alert_lock, which the
// interrupted thread might already hold.
void pk_error_signal_handler(int signal_number) {
  const char* caption = nullptr;
  switch (signal_number) {
    case SIGILL: caption = "Illegal operation"; break;
    case SIGFPE: caption = "Division by zero"; break;
    case SIGSEGV: caption = "Memory Access Violation"; break;
    default: return;
  }
  pf_signal_show_box(pk_error_call_stack("Signal Handler", "pk_error", __LINE__), caption);
}

void pk_error_report(const void* start_record, int module_id, int code) {
  pk_error_module = module_id;
  pk_error_code = code;
  int32_t flag = 0;
  // Copies just the first four bytes, so a module may pass its own larger record as long as the
  // flag comes first.
  if (start_record) std::memcpy(&flag, start_record, sizeof flag);
  if (flag || pk_error_debug) pk_error_detail();
}

void pk_error_report_always(int module_id, int code) {
  pk_error_module = module_id;
  pk_error_code = code;
  pk_error_detail();
}

// Call before the report: the alert shows this text and then empties it.
void pk_error_set_text(const char* format, ...) {
  char text[PK_ERROR_TEXT_SIZE];  // the detail may quote pk_error_text itself
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::memcpy(pk_error_text, text, sizeof text);
}
