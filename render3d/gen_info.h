// The gen_ library's information module: the fatal error and its error.txt
// report, the history log, message boxes, the on-screen console, the
// assertion handler and the 8.3 name tests.
//
// Nothing here returns an error to its caller: every failure ends the
// program through gen_error.
#pragma once

#include <cstdint>

struct PK_BITMAP;
struct PK_FONT;

// Formats the text, appends a framed report to error.txt in the writable
// folder, says the text and the report's place in one line on stderr and
// ends the process with exit code 1 at once (atexit handlers run, the
// program's shutdown does not).
[[noreturn]] void gen_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends the formatted text, as it is, to history.txt.
void gen_history(const char* format, ...) __attribute__((format(printf, 1, 2)));
// pk_dsp_message_box(text, "Message", 0).
int gen_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The console: a bitmap and a font to print on the screen with.
void gen_console_init(PK_BITMAP* bitmap, PK_FONT* font);
// Clears the frame, prints the text at the top left and presents the frame;
// the buffer-swap result.
int gen_console_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] void gen_assert_failed(const char* expression, const char* file, int line);
#define gen_assert(expression, source) \
  ((expression) ? (void)0 : gen_assert_failed(#expression, (source), __LINE__))

// True, or fatal: the name after the last '\' or '/' has a base of 1 to 8
// characters and an extension of at most 3.
bool gen_test_if_filename_is_8_3(const char* path);
// True, or fatal: every component of the path passes the test above.
bool gen_test_if_path_is_8_3(const char* path);

bool gen_error_happened();

// Builds the log paths; deinit frees the shared text buffer.
void gen_info_init();
void gen_info_deinit();

// Set *value to 0 and return value.
int32_t* gen_info_zero(int32_t* value);
int32_t* gen_info_clear(int32_t* value);
// No effect.
void gen_info_idle();

// For tests: the size of the shared text buffer (0 before its first use),
// and the log paths and flags forgotten, as at the start of a run.
int gen_info_buffer_size();
void gen_info_new_run();
