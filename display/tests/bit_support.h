// Fixture and helpers of the bitmap tests: recorded message boxes, bitmaps
// built from literal pixels, and a clean module state per test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/pk_bit.h"
#include "platform/win_msgbox.h"

namespace bittest {

inline std::vector<std::string>& messages() {
  static std::vector<std::string> list;
  return list;
}

inline int capture(const char* text, const char*, unsigned) {
  messages().push_back(text ? text : "");
  return 1;
}

// A bitmap record that frees itself.
struct Bmp {
  PK_BITMAP b{};
  Bmp() = default;
  Bmp(int w, int h, int bpp, const std::vector<uint8_t>& pixels = {}) {
    PK_RECT r{0, 0, static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    EXPECT_EQ(1, pk_bit_alloc(&b, &r, bpp));
    if (!pixels.empty() && b.pixels) std::memcpy(b.pixels, pixels.data(), pixels.size());
  }
  Bmp(const Bmp&) = delete;
  Bmp& operator=(const Bmp&) = delete;
  ~Bmp() { pk_bit_free(&b); }
  size_t size() const {
    int bpp = b.bpp;
    size_t n = static_cast<size_t>(b.width) * b.height;
    if (bpp == 4) return static_cast<size_t>(b.height) * ((b.width + 1) / 2);
    return bpp == 15 || bpp == 16 ? 2 * n : bpp == 24 ? 3 * n : bpp == 32 ? 4 * n : n;
  }
  std::vector<uint8_t> bytes() const {
    return b.pixels ? std::vector<uint8_t>(b.pixels, b.pixels + size()) : std::vector<uint8_t>{};
  }
};

// An RGB palette of the given colours (3 bytes each).
inline PK_PALETTE* rgb_palette(const std::vector<uint8_t>& rgb) {
  PK_PALETTE* p = pk_pal_alloc(nullptr, static_cast<int>(rgb.size() / 3), PK_PALETTE_RGB);
  std::memcpy(p->entries, rgb.data(), rgb.size());
  return p;
}

inline uint16_t rgb565(int r, int g, int b) {
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

inline std::vector<uint8_t> words(const std::vector<uint16_t>& w) {
  std::vector<uint8_t> out;
  for (uint16_t v : w) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  return out;
}

class BitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    messages().clear();
    pf_set_message_box_capture(capture);
    pk_bit_screen_format_set(0xF800, 0x07E0, 0x001F);
    pk_bit_copy_hooks_set(0, nullptr, nullptr);
    pk_bit_3d_ops_set(nullptr, nullptr);
    pk_bit_screen_set(nullptr, 8);
    pk_bit_transparency_set(0);
  }
  void TearDown() override {
    pk_bit_line_buffer_free();
    pk_pal_grayscale_free();
    pk_pal_screen_free();
    pk_pal_driver_set(nullptr, nullptr);
    pk_bit_screen_format_set(0xF800, 0x07E0, 0x001F);
    pf_set_message_box_capture(nullptr);
  }
};

}  // namespace bittest
