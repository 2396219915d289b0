#include "platform/pf_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "platform/win_msgbox.h"

static char g_log_path[4096];

int pf_signal_install(int signal_number, pf_signal_handler handler) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  return sigaction(signal_number, &action, nullptr) == 0 ? 1 : 0;
}

void pf_signal_set_log_path(const char* path) {
  if (!path || std::strlen(path) >= sizeof g_log_path) {
    g_log_path[0] = 0;
    return;
  }
  std::memcpy(g_log_path, path, std::strlen(path) + 1);
}

static void write_all(int fd, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t done = write(fd, text, left);
    if (done <= 0) return;
    text += done;
    left -= static_cast<size_t>(done);
  }
}

void pf_signal_show_box(const char* text, const char* caption) {
  if (!text) text = "";
  if (pf_message_box_capture capture = pf_get_message_box_capture()) {
    capture(text, caption, MB_OK);
    return;
  }
  if (!caption || !caption[0]) caption = "Error";
  write_all(2, "[");
  write_all(2, caption);
  write_all(2, "] ");
  write_all(2, text);
  write_all(2, "\n");
  if (g_log_path[0]) {
    int fd = open(g_log_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      write_all(fd, caption);
      write_all(fd, ": ");
      write_all(fd, text);
      write_all(fd, "\r\n");
      close(fd);
    }
  }
}
