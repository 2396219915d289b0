// An X server of the test's own (Xvfb), so that no window of another test on
// the shared display can take the focus, the keyboard or the screen. The
// server picks a free display number itself and says it once it accepts
// connections; only a server that does not start is tried again.
#pragma once

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class PrivateDisplay {
 public:
  // "WxHxD" of the one screen.
  explicit PrivateDisplay(const std::string& screen = "1024x768x24") {
    for (int attempt = 0; attempt < 3 && name_.empty(); ++attempt) start(screen);
  }
  ~PrivateDisplay() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  // ":N", or empty when no server could be started.
  const std::string& name() const { return name_; }
  // Makes it the display of this process and of the programs it starts.
  void use() const { setenv("DISPLAY", name_.c_str(), 1); }

  static bool available() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

 private:
  void start(const std::string& screen) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
      // A test that is killed or aborts takes its server with it.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(127);
      int out = dup(fds[1]);  // without close-on-exec, for the server
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 1);
        dup2(null, 2);
      }
      std::string fd = std::to_string(out);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      return;
    }
    // The number comes once the server is ready; end of file means it ended.
    // Not a time limit on the test: a server that never answers is hung.
    std::string number;
    for (;;) {
      pollfd p{fds[0], POLLIN, 0};
      if (poll(&p, 1, 120000) <= 0) break;
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return;
    }
    pid_ = pid;
    name_ = ":" + number;
  }

  pid_t pid_ = -1;
  std::string name_;
};
