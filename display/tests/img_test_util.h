// Shared by the image-file tests: a temporary folder, the message-box capture,
// the standard tools that make and decode reference files, and a picture to
// feed them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "display/pk_bit.h"
#include "display/pk_img.h"
#include "platform/win_msgbox.h"

namespace imgtest {

using Bytes = std::vector<uint8_t>;

inline const char* const CONVERT = "/usr/bin/convert";

inline std::vector<std::string>& boxes() {
  static std::vector<std::string> texts;
  return texts;
}
inline int capture(const char* text, const char*, unsigned) {
  boxes().push_back(text ? text : "");
  return 1;
}

inline bool tool_present(const char* path) { return std::filesystem::exists(path); }

inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void write_bytes(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// A picture with smooth and noisy parts, so that every filter, run and
// sampling path gets work: RGBA, rows top to bottom.
struct Picture {
  int width, height;
  Bytes rgba;
};
inline Picture test_picture(int width, int height, int levels = 256) {
  Picture p{width, height, Bytes(static_cast<size_t>(width) * height * 4)};
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      uint8_t* px = &p.rgba[(static_cast<size_t>(y) * width + x) * 4];
      const bool flat = x < width / 3;  // flat stripes make runs
      px[0] = static_cast<uint8_t>(flat ? (y / 4) * 40 : x * 255 / (width > 1 ? width - 1 : 1));
      px[1] = static_cast<uint8_t>(flat ? 200 : y * 255 / (height > 1 ? height - 1 : 1));
      px[2] = static_cast<uint8_t>(flat ? 30 : (seed >> 16) & 0xFF);
      px[3] = static_cast<uint8_t>(flat ? 255 : (x * 7 + y * 13) & 0xFF);
      if (levels < 256)
        for (int c = 0; c < 4; ++c) px[c] = static_cast<uint8_t>(px[c] / (256 / levels) * (255 / (levels - 1)));
    }
  return p;
}

// PAM file the tools read (RGB_ALPHA or RGB).
inline void write_pam(const std::string& path, const Picture& p, bool alpha) {
  std::string head = "P7\nWIDTH " + std::to_string(p.width) + "\nHEIGHT " + std::to_string(p.height) +
                     "\nDEPTH " + (alpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " +
                     (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
  Bytes out(head.begin(), head.end());
  for (size_t i = 0; i < p.rgba.size(); i += 4) out.insert(out.end(), &p.rgba[i], &p.rgba[i] + (alpha ? 4 : 3));
  write_bytes(path, out);
}
inline void write_ppm(const std::string& path, const Picture& p) {
  std::string head = "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
  Bytes out(head.begin(), head.end());
  for (size_t i = 0; i < p.rgba.size(); i += 4) out.insert(out.end(), &p.rgba[i], &p.rgba[i] + 3);
  write_bytes(path, out);
}

// ImageMagick's decode of a file as raw bytes of the given map ("rgb",
// "rgba", "gray"), rows top to bottom as shown (a TGA stored bottom-up is
// turned upright); empty when it fails.
inline Bytes im_decode(const std::string& file, const std::string& map, const std::string& dir) {
  const std::string out = dir + "/im_decode.raw";
  std::filesystem::remove(out);
  if (run(std::string(CONVERT) + " '" + file + "' -auto-orient -depth 8 " + map + ":'" + out + "'") != 0) return {};
  return read_bytes(out);
}

// The bitmap's pixels as R, G, B (and A with alpha): palette indices are
// looked up, grey pictures without a palette spread over 0..255.
inline Bytes to_rgb(const PK_BITMAP& b, bool alpha) {
  Bytes out;
  const int n = alpha ? 4 : 3;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      uint8_t px[4] = {0, 0, 0, 255};
      if (b.bpp == 24 || b.bpp == 32) {
        const uint8_t* p = b.pixels + (static_cast<size_t>(y) * b.width + x) * (b.bpp / 8);
        for (int c = 0; c < b.bpp / 8; ++c) px[c] = p[c];
      } else if (b.bpp == 8 || b.bpp == 4) {
        int v;
        if (b.bpp == 8)
          v = b.pixels[static_cast<size_t>(y) * b.width + x];
        else {
          const uint8_t byte = b.pixels[static_cast<size_t>(y) * ((b.width + 1) / 2) + x / 2];
          v = (x & 1) ? byte & 15 : byte >> 4;
        }
        if (b.palette && v < b.palette->count) {
          const int stride = b.palette->type == PK_PALETTE_RGBA ? 4 : 3;
          for (int c = 0; c < 3; ++c) px[c] = b.palette->entries[v * stride + c];
        } else {
          const uint8_t g = static_cast<uint8_t>(b.bpp == 4 ? v * 17 : v);
          px[0] = px[1] = px[2] = g;
        }
      }
      out.insert(out.end(), px, px + n);
    }
  return out;
}

// Largest difference between two byte strings of equal length (-1 when the
// lengths differ).
inline int max_diff(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return -1;
  int d = 0;
  for (size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

// A fresh temporary folder per test, and the message-box capture.
class ImgTest : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = (std::filesystem::temp_directory_path() /
           (std::string("img_") + info->test_suite_name() + "_" + info->name() + "_" +
            std::to_string(std::random_device{}())))
              .string();
    for (char& c : dir)
      if (c == '<' || c == '>' || c == ' ') c = '_';
    std::filesystem::create_directories(dir);
    boxes().clear();
    pf_set_message_box_capture(capture);
  }
  void TearDown() override {
    pf_set_message_box_capture(nullptr);
    std::filesystem::remove_all(dir);
  }
  std::string path(const std::string& name) const { return dir + "/" + name; }
  void need_convert() {
    if (!tool_present(CONVERT)) GTEST_SKIP() << "ImageMagick (/usr/bin/convert) is not installed";
  }
};

// A bitmap released at the end of a scope.
struct Loaded {
  PK_BITMAP b{};
  ~Loaded() { pk_bit_free(&b); }
};

}  // namespace imgtest
