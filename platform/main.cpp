// The process entry: builds the Windows-style command line (the arguments
// after the program name, separated by blanks) and calls WinMain.
#include "game/game.h"

#include <string>

#define SW_SHOWNORMAL 1

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return WinMain(nullptr, nullptr, line.data(), SW_SHOWNORMAL);
}
