// The picture of an X screen, taken with ImageMagick's import.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

struct Screenshot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;  // rows from the top
  // 0xRRGGBB.
  uint32_t at(int x, int y) const {
    const unsigned char* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }

  // The root window of a display (":N"; empty: this process's) through a
  // scratch file.
  bool take(const std::string& display, const std::string& path) {
    std::string command = "import -window root -depth 8 ppm:" + path;
    if (!display.empty()) command = "env DISPLAY=" + display + " " + command;
    if (std::system(command.c_str()) != 0) return false;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    if (!(in >> magic >> w >> h >> maxval) || magic != "P6" || maxval != 255) return false;
    in.get();
    rgb.resize(size_t(w) * size_t(h) * 3);
    return bool(in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size())));
  }
};
