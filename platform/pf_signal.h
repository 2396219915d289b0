// Fatal-signal handlers for the error module. The handler runs once: it is
// reset to the default action before it is called (the C library's signal()
// of the original platform), so a fault that repeats ends the process.
#pragma once

typedef void (*pf_signal_handler)(int signal_number);

// Installs the handler for the signal; 1, or 0 when the system refuses.
int pf_signal_install(int signal_number, pf_signal_handler handler);

// The box of a signal handler, safe inside one: no allocation, no lock. It
// goes to the message-box capture when one is installed; otherwise its
// caption and text go to stderr and, when a log file has been named, one
// "%s: %s\r\n" line is appended to it.
void pf_signal_show_box(const char* text, const char* caption);

// Names the log file of pf_signal_show_box by its host path (null: none).
// Copied; paths longer than the buffer are refused.
void pf_signal_set_log_path(const char* path);
