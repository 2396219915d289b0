// Engine textures, the background picture, the editor font and the
// transparency tables, on the OpenGL test window.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "display/pk_img.h"
#include "render3d/engine.h"
#include "render3d/tests/eng_model_fixture.h"
#include "render3d/tests/gen_wrap_fixture.h"
#include "tools/lib/picture.h"

namespace {

using gltest::H;
using gltest::W;

class EngTexTest : public gltest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    saved_ = Engine_Settings;
    Set_Viewport(H - 1, W - 1);
  }
  void TearDown() override {
    Unload_Background();
    Free_Editor_Font();
    Free_Transparency_Tables();
    White_Light = LIGHT_WHITE_UNSET;
    Engine_Settings = saved_;
    GlTest::TearDown();
  }
  // A picture file of one colour, with a magenta key pixel at its top-left.
  void picture_file(const std::string& name, int width, int height, picture::Color fill) {
    picture::Canvas c(width, height, fill);
    c.blend(0, 0, picture::rgb(255, 0, 255), 1.0f);
    put(name, picture::png_encode(c, false));
  }
  static GLint texture_level(GLenum what) {
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, what, &v);
    return v;
  }
  static GLint texture_parameter(GLenum what) {
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
    return v;
  }
  ENGINE_SETTINGS saved_;
};

TEST_F(EngTexTest, PictureBecomesPowerOfTwoTextureWithItsFilterAndKey) {
  picture_file("pic.png", 48, 20, picture::rgb(0, 200, 0));
  struct Case {
    const char* name;
    GLint filter;
  } cases[] = {{"pic.png", GL_LINEAR}, {"pic.png!", GL_NEAREST}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t texture = 0;
    ASSERT_EQ(Load_Texture(&texture, c.name, PK_LOAD_PALETTE), 1);
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(Loaded_Picture_Width, 48);
    EXPECT_EQ(Loaded_Picture_Height, 20);
    EXPECT_EQ(Loaded_Texture_Width, 64);
    EXPECT_EQ(Loaded_Texture_Height, 32);
    glBindTexture(GL_TEXTURE_2D, texture);
    EXPECT_EQ(texture_level(GL_TEXTURE_WIDTH), 64);
    EXPECT_EQ(texture_level(GL_TEXTURE_HEIGHT), 32);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_MIN_FILTER), c.filter);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_MAG_FILTER), c.filter);
    std::vector<uint8_t> texels(64 * 32 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels[3], 0) << "key pixel transparent";
    size_t inside = (10 * 64 + 30) * 4;
    EXPECT_EQ(texels[inside + 1], 200);
    EXPECT_EQ(texels[inside + 3], 255);
    Delete_Texture(texture);
  }
  EXPECT_TRUE(boxes.count() == 0);
}

TEST_F(EngTexTest, MissingOrUnconvertiblePictureLeavesNoTexture) {
  // An 8-bit grey picture loaded without its palette cannot become 32 bits.
  std::vector<uint8_t> grey(16 * 16, 90);
  put("grey.png", picture::png_encode_grey(grey, 16, 16));
  for (auto [name, option] : {std::pair<const char*, int>{"none.png", PK_LOAD_PALETTE}, {"grey.png", 0}}) {
    SCOPED_TRACE(name);
    boxes.clear();
    uint32_t texture = 12345;
    EXPECT_EQ(Load_Texture(&texture, name, option), 0);
    EXPECT_EQ(texture, 12345u);
    ASSERT_GE(boxes.count(), 1u);
    EXPECT_EQ(boxes[boxes.count() - 1].caption, "Can't load bitmap!");
    EXPECT_EQ(boxes[boxes.count() - 1].text, name);
  }
}

TEST_F(EngTexTest, BackgroundLoadsOnceUntilUnloadedAndFillsTheViewport) {
  picture_file("red.png", 64, 48, picture::rgb(250, 0, 0));
  picture_file("green.png", 64, 48, picture::rgb(0, 250, 0));
  auto centre = [] {
    gen_wrap_screen_clear();
    Draw_Background();
    return gltest::read_frame()[size_t(H / 2) * W + W / 2];
  };
  Load_Background_Bitmap("red.png");
  EXPECT_EQ(Background_Bitmap.width, W);
  EXPECT_EQ(Background_Bitmap.height, H);
  Load_Background_Bitmap("green.png");
  EXPECT_EQ(centre(), gltest::rgb(250, 0, 0)) << "the second load keeps the first picture";
  auto frame = gltest::read_frame();
  EXPECT_EQ(frame[size_t(H - 1) * W + W - 1], gltest::rgb(250, 0, 0)) << "covers the viewport";

  Free_Background_Bitmap();
  EXPECT_EQ(centre(), gltest::rgb(0, 0, 0)) << "a freed picture is not drawn";
  Unload_Background();
  Load_Background_Bitmap("green.png");
  EXPECT_EQ(centre(), gltest::rgb(0, 250, 0));

  Unload_Background();
  Load_Background_Bitmap("missing.png");
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes[0].caption, "Can't load background bitmap!");
  EXPECT_EQ(boxes[0].text, "missing.png");
  EXPECT_EQ(Background_Loaded, 0);
}

// A glyph of 7 rows whose bits 4..0 are the columns left to right.
const uint8_t GLYPH[7] = {0x04, 0x0A, 0x11, 0x1F, 0x11, 0x11, 0x00};

TEST_F(EngTexTest, EditorTextDrawsGlyphBitsSixPixelsApartInsideTheScreen) {
  std::string font(EDITOR_FONT_LOADED_GLYPHS * EDITOR_GLYPH_BYTES, '\0');
  for (int i = 0; i < 7; i++) font[26 * 7 + i] = char(GLYPH[i]);  // 'A'
  put("font.dat", font);
  Load_Editor_Font("font.dat");
  struct Map {
    int ch, glyph;
  } maps[] = {{'a', 0}, {'A', 26}, {'0', 52}, {'.', 62}, {168, 66}, {'?', 67}, {164, 72},
              {130, 75}, {'/', 82}, {'#', 0}, {255, 0}};
  for (const Map& m : maps) EXPECT_EQ(Editor_Font.map[m.ch], m.glyph) << m.ch;

  Draw_Editor_Text("A A", 2, 2, 0, 0);
  Draw_Editor_Char('A', 314, 100, 0, 0);
  Draw_Editor_Char('A', 315, 150, 0, 0);  // past Screen_Max_X - 5
  Draw_Editor_Char('A', 50, H - 7, 0, 0);  // past Screen_Max_Y - 7
  std::set<std::pair<int, int>> expected;
  for (int x0 : {2, 14, 314})
    for (int i = 0; i < 7; i++)
      for (int j = 0; j < 5; j++)
        if (GLYPH[i] >> (4 - j) & 1) expected.insert({x0 + j, (x0 == 314 ? 100 : 2) + i});
  std::set<std::pair<int, int>> lit;
  auto frame = gltest::read_frame();
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
      if (frame[size_t(y) * W + x] != gltest::rgb(0, 0, 0)) lit.insert({x, y});
  EXPECT_EQ(lit, expected);
}

TEST_F(EngTexTest, MissingEditorFontIsFatal) {
  EXPECT_EXIT(
      {
        engtest::child_setup();
        Load_Editor_Font("nofont.dat");
      },
      ::testing::ExitedWithCode(1), engtest::fatal_box("Cant open the file nofont.dat"));
}

TEST_F(EngTexTest, TransparencyTablesSetWhiteLightFromFiveAndReplaceEarlierOnes) {
  auto file = [&](int count) {
    std::string bytes(1, char(count));
    for (int i = 0; i < count; i++) bytes += std::string(TRANSPARENCY_TABLE_SIZE, char(i + 1));
    put("transp.tab", bytes);
  };
  file(4);
  Load_Transparency_Tables("transp.tab");
  EXPECT_EQ(Transparency_Table_Count, 4);
  EXPECT_EQ(White_Light, LIGHT_WHITE_UNSET);
  ASSERT_NE(Transparency_Tables[3], nullptr);
  EXPECT_EQ(Transparency_Tables[3][TRANSPARENCY_TABLE_SIZE - 1], 4);

  file(6);
  Load_Transparency_Tables("transp.tab");
  EXPECT_EQ(Transparency_Table_Count, 6);
  EXPECT_EQ(White_Light, LIGHT_BASE + 3840);
  EXPECT_EQ(Transparency_Tables[5][0], 6);

  file(2);
  Load_Transparency_Tables("transp.tab");
  EXPECT_EQ(Transparency_Table_Count, 2);
  EXPECT_EQ(Transparency_Tables[2], nullptr) << "the earlier tables are freed";

  EXPECT_EXIT(
      {
        engtest::child_setup();
        Load_Transparency_Tables("none.tab");
      },
      ::testing::ExitedWithCode(1), engtest::fatal_box("Cant open the transparency tables file none.tab"));
}

// An edge from (10, -2) to (20, 8): rows 0..8 get x 12..20 in 16.16, with u
// and v in 24.8; a horizontal edge and one above the screen record nothing.
TEST(EngSoftware, EdgeScannerRecordsEachRowsExtremes) {
  ENGINE_SETTINGS saved = Engine_Settings;
  Engine_Settings.Screen_Max_Y = 6;
  Scan_Row rows[10];
  Scan_Rows_Clear(rows, 10);
  Scan_Point a = {20, 8, 100, 0}, b = {10, -2, 0, 50};
  Scan_Edge(&a, &b, rows, 10);
  Scan_Point c = {0, 3, 0, 0}, d = {40, 3, 0, 0}, e = {0, -9, 0, 0}, f = {5, -1, 0, 0};
  Scan_Edge(&c, &d, rows, 10);
  Scan_Edge(&e, &f, rows, 10);
  for (int y = 0; y <= 6; y++) {
    EXPECT_EQ(rows[y].left_x, (12 + y) << 16) << y;
    EXPECT_EQ(rows[y].right_x, (12 + y) << 16) << y;
    EXPECT_EQ(rows[y].left_u, (20 + 10 * y) << 8) << y;
    EXPECT_EQ(rows[y].left_v, (40 - 5 * y) << 8) << y;
  }
  EXPECT_EQ(rows[7].left_x, INT32_MAX) << "below Screen_Max_Y";
  Engine_Settings = saved;
}

TEST(EngSoftware, SmootherMixesNeighboursThroughTableOneInsideTheBuffer) {
  std::vector<uint8_t> table(TRANSPARENCY_TABLE_SIZE);
  for (int p = 0; p < 256; p++)
    for (int n = 0; n < 256; n++) table[size_t(p) * 256 + n] = uint8_t((p + n) / 2);
  Transparency_Tables[1] = table.data();
  Transparency_Table_Count = 2;
  // 4 x 3 pixels; the rectangle reaches past the buffer on every side.
  uint8_t frame[12] = {0, 100, 200, 40, 0, 0, 0, 0, 80, 80, 80, 80};
  Smooth_Area(frame, 4, 3, -5, 2, 9, 9, 1, 0);
  const uint8_t after_rows[12] = {0, 100, 200, 40, 0, 0, 0, 0, 80, 80, 80, 80};
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + 12), std::vector<uint8_t>(after_rows, after_rows + 12));
  Smooth_Area(frame, 4, 3, 0, 0, 3, 1, 1, 1);
  // Across rows 0..1: 50, 150, 120, 40 and zeros; then down row 0 with row 1.
  const uint8_t expected[12] = {25, 75, 60, 20, 0, 0, 0, 0, 80, 80, 80, 80};
  EXPECT_EQ(std::vector<uint8_t>(frame, frame + 12), std::vector<uint8_t>(expected, expected + 12));
  Transparency_Tables[1] = nullptr;
  Transparency_Table_Count = 0;
}

}  // namespace
