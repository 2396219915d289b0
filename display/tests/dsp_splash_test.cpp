// The splash screen: its picture (widened to a multiple of 4), its text and
// the message-box owner while it is up.
#include <cstring>
#include <fstream>

#include "display/tests/dsp_init_fixture.h"
#include "platform/pf_window_internal.h"
#include "platform/win_kernel.h"

namespace {

class SplashTest : public DspTest {
 protected:
  // An uncompressed 24-bit TGA, rows top to bottom: red at (0, 0), blue at
  // (1, 0), green elsewhere.
  void put_picture(const char* name, int width, int height) {
    std::string data(18, '\0');
    data[2] = 2;
    data[12] = char(width & 0xFF);
    data[13] = char(width >> 8);
    data[14] = char(height & 0xFF);
    data[15] = char(height >> 8);
    data[16] = 24;
    data[17] = 0x20;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        uint8_t r = 0, g = 200, b = 0;
        if (y == 0 && x == 0) r = 255, g = 0;
        if (y == 0 && x == 1) b = 255, g = 0;
        data += char(b);
        data += char(g);
        data += char(r);
      }
    std::ofstream(dir_ + "/" + name, std::ios::binary) << data;
  }

  void TearDown() override {
    pk_dsp_splash_off();
    DspTest::TearDown();
  }

  static uint32_t pixel(SDL_Surface* s, int x, int y) {
    uint32_t raw;
    std::memcpy(&raw, static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
    uint8_t r, g, b;
    SDL_GetRGB(raw, s->format, &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  }

  PK_DSP_INIT init_{};
};

TEST_F(SplashTest, PictureIsWidenedKeepsItsColoursAndOwnsTheBoxes) {
  put_picture("splash.tga", 639, 12);
  put("texts.txt",
      "[Start_EN]\nBitmap=splash.tga\nText=Hi\nPosX=20\nPosY=2\nColorR=1\nColorG=2\nColorB=250\n"
      "[Plain_EN]\nBitmap=splash.tga\n[None_EN]\nText=nothing to show\n");
  struct Case {
    const char* section;
    int shown;
    bool text;
  } cases[] = {{"Start_EN", 1, true}, {"Plain_EN", 1, false}, {"None_EN", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    ASSERT_EQ(pk_dsp_splash_on("texts.txt", c.section, &init_), c.shown);
    HWND w = pk_dsp_state.splash_window;
    if (!c.shown) {
      EXPECT_EQ(w, nullptr);
      continue;
    }
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(pk_dsp_state.message_box_owner, w);
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(REALTIME_PRIORITY_CLASS));
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 12);

    SDL_Surface* s = pf_window_draw_surface(w);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->format->BytesPerPixel, 4);
    EXPECT_EQ(pixel(s, 0, 0), 0xFF0000u) << "red stays red";
    EXPECT_EQ(pixel(s, 1, 0), 0x0000FFu);
    EXPECT_EQ(pixel(s, 638, 11), 0x00C800u);
    EXPECT_EQ(pixel(s, 639, 11), 0x000000u) << "the added column";
    int ink = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 640; ++x) ink += pixel(s, x, y) == 0x0102FAu;
    EXPECT_EQ(ink > 0, c.text);

    pk_dsp_splash_off();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(pk_dsp_state.splash_window, nullptr);
    EXPECT_EQ(pk_dsp_state.message_box_owner, pk_dsp_state.main_window);
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), DWORD(HIGH_PRIORITY_CLASS));
  }
}

TEST_F(SplashTest, FullScreenRefreshCentresThePictureAtTheScreenDepth) {
  put_picture("splash.tga", 4, 2);
  put("texts.txt", "[Start_EN]\nBitmap=splash.tga\n");
  PK_BITMAP screen;
  PK_RECT size{0, 0, 8, 4};
  ASSERT_TRUE(pk_bit_alloc(&screen, &size, 32));
  std::memset(screen.pixels, 0x55, 8 * 4 * 4);
  // "Cleared" is what a fill with colour 0 gives at this depth.
  pk_bit_fill(&screen, nullptr, 0);
  const uint32_t cleared = uint32_t(screen.pixels[0]) << 16 | uint32_t(screen.pixels[1]) << 8 | screen.pixels[2];
  std::memset(screen.pixels, 0x55, 8 * 4 * 4);
  const PK_PALETTE* palette = reinterpret_cast<const PK_PALETTE*>(1);
  EXPECT_EQ(pk_dsp_splash_to_screen(&screen, &palette), 0) << "no picture loaded";
  EXPECT_EQ(palette, nullptr);

  ASSERT_EQ(pk_dsp_splash_on("texts.txt", "Start_EN", &init_), 1);
  for (int pass = 0; pass < 2; ++pass) {  // every refresh shows the same colours
    SCOPED_TRACE(pass);
    ASSERT_EQ(pk_dsp_splash_to_screen(&screen, &palette), 1);
    EXPECT_EQ(palette, nullptr) << "a true-colour picture brings no palette";
    auto at = [&](int x, int y) {
      const uint8_t* p = screen.pixels + (size_t(y) * 8 + size_t(x)) * 4;
      return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    EXPECT_EQ(at(0, 0), cleared) << "the screen is cleared around the picture";
    EXPECT_EQ(at(7, 3), cleared);
    EXPECT_EQ(at(2, 1), 0xFF0000u) << "red, centred";
    EXPECT_EQ(at(3, 1), 0x0000FFu);
    EXPECT_EQ(at(5, 2), 0x00C800u);
  }
  pk_bit_free(&screen);
}

}  // namespace
