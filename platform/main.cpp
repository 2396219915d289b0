// The process entry: starts in the program's own folder, builds the
// Windows-style command line (the arguments after the program name,
// separated by blanks) and calls WinMain.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win_base.h"

#define SW_SHOWNORMAL 1

// The program finds its data beside itself, whichever folder it was started
// from and through whatever link.
static void enter_program_folder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = 0;
  char* slash = std::strrchr(path, '/');
  if (!slash) return;
  *slash = 0;
  if (chdir(path[0] ? path : "/") != 0) std::fprintf(stderr, "Cannot enter the program's folder %s\n", path);
}

int main(int argc, char** argv) {
  enter_program_folder();
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return WinMain(nullptr, nullptr, line.data(), SW_SHOWNORMAL);
}
