// The tile engine's records, settings, light codes and shared services.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "render3d/engine.h"
#include "render3d/tests/eng_model_fixture.h"

namespace {

using engtest::fatal_box;

std::vector<uint8_t> cell_bytes(const Cell_Record& c) {
  std::vector<uint8_t> out(CELL_RECORD_BYTES);
  Cell_Record_Write(&c, out.data());
  return out;
}

TEST(EngineRecords, CellBytesAreLittleEndianAndPacked) {
  Cell_Record c{};
  c.tile = 299;
  c.reserved = 0x1234;  // never written
  c.up0 = -1;
  c.up1 = 0x0102;
  c.up2 = 3;
  c.up3 = -300;
  c.down0 = 5;
  c.down1 = 6;
  c.down2 = 7;
  c.down3 = 0x7FFF;
  c.tint = 3;
  c.brightness = 15;
  EXPECT_EQ(cell_bytes(c), (std::vector<uint8_t>{0x2B, 0x01, 0, 0, 0xFF, 0xFF, 0x02, 0x01, 3, 0, 0xD4, 0xFE, 5,
                                                 0, 6, 0, 7, 0, 0xFF, 0x7F, 3, 15}));
  Cell_Record back;
  std::vector<uint8_t> bytes = cell_bytes(c);
  Cell_Record_Read(bytes.data(), &back);
  c.reserved = 0;
  EXPECT_EQ(0, std::memcmp(&c, &back, sizeof c));
}

TEST(EngineRecords, ClearedCellIsZeroButFullBrightness) {
  Cell_Record c;
  std::memset(&c, 0x5A, sizeof c);
  Clear_Cell(&c);
  std::vector<uint8_t> expect(CELL_RECORD_BYTES, 0);
  expect[21] = 15;
  EXPECT_EQ(cell_bytes(c), expect);
}

TEST(EngineRecords, ObjectBytesHoldUnalignedDoubles) {
  Object_Record o{};
  o.sprite = 20;
  o.sprite_bitmap = -1;
  o.height = 10;
  o.width = 30;
  o.placed_width = 31;
  o.alpha_steps = 2;
  o.mirror_x = 1;
  o.mirror_y = 0;
  for (int i = 0; i < 8; i++) o.user[i] = int16_t(-1000 * i);
  o.x = 1.0;
  o.y = -2.5;
  o.z = 1e-300;
  o.cell_x = OBJECT_UNLINKED;
  o.cell_z = OBJECT_EDITOR_MARK;
  o.tint = 15;
  o.brightness = -1;
  uint8_t b[OBJECT_RECORD_BYTES + 1];
  b[OBJECT_RECORD_BYTES] = 0xEE;
  Object_Record_Write(&o, b);
  EXPECT_EQ(0xEE, b[OBJECT_RECORD_BYTES]);  // exactly 59 bytes
  EXPECT_EQ(std::vector<uint8_t>(b, b + 13), (std::vector<uint8_t>{20, 0, 0xFF, 0xFF, 10, 0, 30, 0, 31, 0, 2, 1, 0}));
  EXPECT_EQ(0x18, b[13 + 2 * 1]);  // -1000 = FC18
  EXPECT_EQ(0xFC, b[13 + 2 * 1 + 1]);
  // 1.0 is 3FF0000000000000, -2.5 is C004000000000000.
  EXPECT_EQ(std::vector<uint8_t>(b + 29, b + 37), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(std::vector<uint8_t>(b + 37, b + 45), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0x04, 0xC0}));
  EXPECT_EQ(std::vector<uint8_t>(b + 53, b + 59), (std::vector<uint8_t>{0xF1, 0xD8, 0x9C, 0xFF, 15, 0xFF}));

  Object_Record back;
  std::memset(&back, 0x77, sizeof back);
  Object_Record_Read(b, &back);
  EXPECT_EQ(-4000, back.user[4]);
  EXPECT_EQ(o.z, back.z);
  EXPECT_EQ(OBJECT_EDITOR_MARK, back.cell_z);
  uint8_t again[OBJECT_RECORD_BYTES];
  Object_Record_Write(&back, again);
  EXPECT_EQ(0, std::memcmp(b, again, OBJECT_RECORD_BYTES));
}

TEST(EngineSettings, InitialValues) {
  const ENGINE_SETTINGS& s = Engine_Settings_Initial;
  EXPECT_EQ((std::vector<int32_t>{s.Screen_Max_X, s.Screen_Max_Y, s.Screen_Centre_X, s.Screen_Centre_Y,
                                  s.Background_Scale_H, s.Background_Scale_V, s.Cell_Size, s.Floor_Texture_Size,
                                  s.Wall_Texture_Width, s.Wall_Texture_Height, s.Setting_G, s.Setting_H,
                                  s.World_Width, s.World_Depth, s.Wall_Near_Distance, s.Scale_X, s.Scale_Y,
                                  s.View_Depth}),
            (std::vector<int32_t>{319, 199, 160, 100, 150, 150, 12, 32, 32, 256, 10, 10, 100, 100, 100, 200, 166, 15}));
  EXPECT_EQ((std::vector<int>{s.Draw_Faces, s.Draw_Walls, s.Editor_Line_Color_A, s.Editor_Line_Color_B,
                              s.Editor_Text_Color}),
            (std::vector<int>{1, 1, 15, 15, 15}));
}

TEST(EngineLight, CodesAndColours) {
  LIGHT_CODE saved = White_Light;
  White_Light = LIGHT_WHITE_UNSET;
  struct row {
    int tint, brightness;
    LIGHT_CODE offset;
    float r, g, b;  // in units of the intensity
  };
  const float i15 = 3840 * 0.0002441f;
  for (const row& t : std::vector<row>{{3, 15, 16128, 0, 0, 1},
                                       {0, 15, 3840, 1, 1, 1},  // grey until White_Light is set
                                       {7, 15, 7 * 4096 + 3840, 1, 1, 1},
                                       {8, 15, 8 * 4096 + 3840, 1, 0.5f, 0.5f},
                                       {13, 15, 13 * 4096 + 3840, 0.5f, 1, 1},
                                       {14, 15, 14 * 4096 + 3840, 0, 0, 0},
                                       {15, 15, 15 * 4096 + 3840, 0, 0, 0}}) {
    SCOPED_TRACE(t.tint);
    LIGHT_CODE code = Make_Light_Code(t.tint, t.brightness);
    EXPECT_EQ(LIGHT_BASE + t.offset, code);
    float rgb[3] = {-1, -1, -1};
    ASSERT_EQ(1, Light_Code_Color(code, rgb));
    EXPECT_FLOAT_EQ(t.r * i15, rgb[0]);
    EXPECT_FLOAT_EQ(t.g * i15, rgb[1]);
    EXPECT_FLOAT_EQ(t.b * i15, rgb[2]);
  }
  float rgb[3];
  Set_White_Light();
  EXPECT_EQ(LIGHT_BASE + 3840, White_Light);
  ASSERT_EQ(1, Light_Code_Color(Make_Light_Code(0, 15), rgb));
  EXPECT_EQ((std::vector<float>{1, 1, 1}), std::vector<float>(rgb, rgb + 3));
  // Below the base or past its 64 KB set no colour; code 0 above all.
  for (LIGHT_CODE code : {LIGHT_NONE, LIGHT_BASE - 1, LIGHT_BASE + LIGHT_RANGE}) EXPECT_EQ(0, Light_Code_Color(code, rgb));
  EXPECT_EQ(LIGHT_NONE, Make_Light_Code(16, 0));
  EXPECT_EQ(LIGHT_NONE, Make_Light_Code(-1, 15));
  White_Light = saved;
}

// ---------------------------------------------------------------------------
// Services

std::vector<std::string> read_lines(const std::string& bytes, size_t size = 10000) {
  PK_IO_FILE* f = pk_io_fopen_memory("lines.txt", bytes.data(), bytes.size());
  std::vector<std::string> lines;
  std::vector<char> buffer(size, 'x');
  while (Read_Line(f, buffer.data(), buffer.size()) == 0) lines.push_back(buffer.data());
  EXPECT_EQ('\0', buffer[0]);  // the end reads as an empty line too
  pk_io_fclose(f);
  return lines;
}

TEST(EngineReadLine, LineEndsAndDroppedBytes) {
  using L = std::vector<std::string>;
  struct row {
    std::string in;
    L out;
  } table[] = {
      {"", {}},
      {"ab\r\ncd\r\n", {"ab", "cd"}},
      {"ab\rcd", {"ab", "d"}},            // CR alone swallows the next byte
      {"ab\r\n\r\nc", {"ab", "", "c"}},   // empty line; last line without CR
      {"a\nb\tc\r\n", {"abc"}},           // LF and TAB are dropped, glueing
      {"\xFF\x80 z\r\n", {"\xFF\x80 z"}},
      {"\x1A", {""}},                     // bytes were read: a line
  };
  for (const row& t : table) {
    SCOPED_TRACE(t.in);
    EXPECT_EQ(t.out, read_lines(t.in));
  }
  EXPECT_EQ(L{std::string(9999, 'q')}, read_lines(std::string(9999, 'q') + "\r\n"));
  EXPECT_EQ(L{"abc"}, read_lines("abc\r\n", 4));  // exactly fills a small buffer
}

TEST(EngineReadLineDeathTest, TooLongIsFatal) {
  const std::string message = fatal_box("ERROR : Line is too long! ( maximun 9999 )");
  EXPECT_EXIT(
      {
        engtest::child_setup();
        read_lines(std::string(10000, 'q'));
      },
      ::testing::ExitedWithCode(1), message);
  // A caller's smaller buffer is never overrun.
  EXPECT_EXIT(
      {
        engtest::child_setup();
        read_lines("abcd\r\n", 4);
      },
      ::testing::ExitedWithCode(1), message);
}

TEST(EngineServices, ErrorShowsBoxAndAsksToClose) {
  box_capture boxes;
  engtest::close_was_posted();
  pk_dsp_active_set(1);
  Engine_Error("Tile %d in %s", 7, "x.def");
  ASSERT_EQ(1u, boxes.count());
  EXPECT_EQ("Error: Tile 7 in x.def", boxes[0].text);
  EXPECT_EQ("Error", boxes[0].caption);
  EXPECT_EQ(0u, boxes[0].style & 0xFF);
  EXPECT_EQ(0, pk_dsp_state.active);
  EXPECT_TRUE(engtest::close_was_posted());

  // A long text is cut to the 500-byte buffer.
  Engine_Error("%s", std::string(2000, 'n').c_str());
  EXPECT_EQ("Error: " + std::string(499 - 7, 'n'), boxes[1].text);
  engtest::close_was_posted();
}

TEST(EngineServices, MallocZeroesAndFreeReportsNull) {
  box_capture boxes;
  auto* p = static_cast<uint8_t*>(Engine_Malloc(300, "tiles in load level"));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(std::vector<uint8_t>(300, 0), std::vector<uint8_t>(p, p + 300));
  Engine_Free(p);
  EXPECT_EQ(0u, boxes.count());
  Engine_Free(nullptr);
  ASSERT_EQ(1u, boxes.count());
  EXPECT_EQ("Error: Trying to free a NULL pointer", boxes[0].text);
  engtest::close_was_posted();
}

TEST(EngineServicesDeathTest, MallocLabelsItsBlock) {
  // The memory manager runs only in the child.
  EXPECT_EXIT(
      {
        engtest::child_setup();
        pk_error_init(nullptr);
        pk_list_init(nullptr);
        PK_MEM_INIT init = {};
        init.segment_size = 1 << 20;
        pk_mem_init(&init);
        void* p = Engine_Malloc(64, "world in load level");
        const char* name = p ? pk_mem_get_name(p) : nullptr;
        std::fprintf(stderr, "name=%s;\n", name ? name : "(none)");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "name=world in load level;");
}

}  // namespace
