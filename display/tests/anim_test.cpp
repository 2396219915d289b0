// The animation reader: FLI/FLC frames beside ffmpeg's decode of the same
// files, pixel for pixel; Theora frames beside ffmpeg's within a small
// tolerance per channel (and exactly beside the BT.601 conversion of ffmpeg's
// own planes); the frame timing by a clock the test turns; and files that lie
// about themselves.
#include <functional>

#include "display/pk_anim.h"
#include "display/pk_dsp.h"
#include "display/tests/img_test_util.h"
#include "platform/pf_file.h"
#include "tools/lib/flc.h"
#include "tools/lib/gen_anims.h"
#include "tools/lib/ogv.h"

using namespace imgtest;

namespace {

uint32_t g_now = 0;
uint32_t fake_tick() { return g_now; }

const char* const FFMPEG = "/usr/bin/ffmpeg";

// A name in the system's form (backslashes).
std::string sys_name(const std::string& path) {
  char name[1024];
  pf_path_from_os(path.c_str(), name, sizeof name);
  return name;
}

struct Anim {
  PK_ANIM a{};
  ~Anim() { pk_anim_close(&a); }
};

Bytes frame_bytes(const PK_ANIM& a) {
  return Bytes(a.frame.pixels, a.frame.pixels + static_cast<size_t>(a.frame_size) * (a.bits_per_pixel / 8));
}

// Frames of the crawl drawn by the generator, on one palette.
anims::Indexed crawl(int w, int h, int n) {
  std::vector<std::vector<uint8_t>> rgb;
  for (int f = 0; f < n; ++f) rgb.push_back(anims::crawl_frame(w, h, f, n).rgb8());
  return anims::quantize(rgb);
}

class AnimTest : public ImgTest {
 protected:
  void SetUp() override {
    ImgTest::SetUp();
    g_now = 1000;
    pk_anim_tick_source_set(fake_tick);
  }
  void TearDown() override {
    pk_anim_tick_source_set(nullptr);
    ImgTest::TearDown();
  }
  void need_ffmpeg() {
    if (!tool_present(FFMPEG)) GTEST_SKIP() << "ffmpeg is not installed";
  }
  std::string write(const std::string& name, const std::string& bytes) {
    write_bytes(path(name), Bytes(bytes.begin(), bytes.end()));
    return path(name);
  }
  // Writes the file, opens it as the kind asked; its host path.
  std::string open_written(Anim& anim, const std::string& name, const std::string& bytes, int kind) {
    const std::string file = write(name, bytes);
    EXPECT_EQ(pk_anim_open(&anim.a, sys_name(file).c_str(), kind), 1);
    return file;
  }
  // ffmpeg's decode of a file, one raw frame of frame_size bytes each.
  std::vector<Bytes> ffmpeg_frames(const std::string& file, const std::string& pix_fmt, size_t frame_size,
                                   const std::string& input_flags = "") {
    const std::string out = path("ffmpeg.raw");
    EXPECT_EQ(run(std::string(FFMPEG) + " -v error -y " + input_flags + " -i '" + file +
                  "' -fps_mode passthrough -f rawvideo -pix_fmt " + pix_fmt + " '" + out + "'"),
              0);
    const Bytes all = read_bytes(out);
    std::vector<Bytes> frames;
    for (size_t at = 0; at + frame_size <= all.size(); at += frame_size)
      frames.emplace_back(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + frame_size));
    EXPECT_EQ(all.size() % frame_size, 0u);
    return frames;
  }
};

// ---------------------------------------------------------------------------
// FLI and FLC
// ---------------------------------------------------------------------------

struct FlcCase {
  const char* name;
  bool colours_64;  // palettes of 64 levels
  std::function<std::string()> make;
};

std::ostream& operator<<(std::ostream& os, const FlcCase& c) { return os << c.name; }

// Every chunk type the reader knows, and those it passes over, in an FLC.
std::string every_chunk_flc() {
  const anims::Indexed c = crawl(64, 48, 8);
  flc::Writer w(64, 48, false, 40);
  w.prefix();
  w.begin_frame();
  w.palette(c.palette.data(), false);
  w.byte_run(c.frames[0].data());
  w.end_frame();
  w.begin_frame();
  w.word_delta(c.frames[0].data(), c.frames[1].data());
  w.end_frame();
  // A palette change of part of the entries, and a stamp to pass over.
  std::vector<uint8_t> shifted = c.palette;
  for (int i = 30; i < 90; ++i) shifted[i * 3] = static_cast<uint8_t>(255 - shifted[i * 3]);
  w.begin_frame();
  w.palette(shifted.data(), false, 30, 60);
  w.raw(flc::PSTAMP, std::string(40, '\x11'));
  w.word_delta(c.frames[1].data(), c.frames[2].data());
  w.end_frame();
  w.begin_frame();
  w.copy(c.frames[3].data(), true);
  w.end_frame();
  w.begin_frame();
  w.black();
  w.end_frame();
  w.begin_frame();
  w.byte_run(c.frames[5].data());
  w.end_frame();
  w.begin_frame();
  w.word_delta(c.frames[5].data(), c.frames[6].data());
  w.end_frame();
  w.begin_frame();  // a frame that changes nothing
  w.end_frame();
  return w.finish();
}

// An FLI: 64-level palettes and byte deltas.
std::string every_chunk_fli() {
  const anims::Indexed c = crawl(40, 30, 6);
  std::vector<uint8_t> levels(c.palette.size());
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = c.palette[i] >> 2;
  flc::Writer w(40, 30, true, 5);
  w.begin_frame();
  w.palette(levels.data(), true);
  w.byte_run(c.frames[0].data());
  w.end_frame();
  for (int f = 1; f < 4; ++f) {
    w.begin_frame();
    w.byte_delta(c.frames[f - 1].data(), c.frames[f].data());
    w.end_frame();
  }
  std::vector<uint8_t> black(c.frames[0].size(), 0);
  w.begin_frame();
  w.black();
  w.end_frame();
  w.begin_frame();
  w.byte_delta(black.data(), c.frames[5].data());
  w.end_frame();
  return w.finish();
}

class FlcBesideFfmpeg : public AnimTest, public ::testing::WithParamInterface<FlcCase> {};

TEST_P(FlcBesideFfmpeg, EveryFrameAsFfmpegDecodesIt) {
  need_ffmpeg();
  const FlcCase& c = GetParam();
  Anim anim;
  const std::string file = open_written(anim, "a.flc", c.make(), PK_ANIM_FLC);
  ASSERT_NE(anim.a.frame.pixels, nullptr);
  const size_t pixels = anim.a.frame_size;
  // ffmpeg's pal8 frames: the indices, then 256 entries of B, G, R, A.
  const std::vector<Bytes> expected = ffmpeg_frames(file, "pal8", pixels + 1024);
  ASSERT_EQ(expected.size(), anim.a.frame_count);
  for (size_t f = 0; f < expected.size(); ++f) {
    ASSERT_EQ(pk_anim_next_frame(&anim.a, 1), 1) << "frame " << f;
    EXPECT_EQ(frame_bytes(anim.a), Bytes(expected[f].begin(), expected[f].begin() + static_cast<long>(pixels)))
        << "frame " << f;
    const uint8_t* ours = anim.a.frame.palette->entries;
    const uint8_t* theirs = expected[f].data() + pixels;
    int wrong = 0;
    for (int i = 0; i < 256; ++i)
      for (int ch = 0; ch < 3; ++ch) {
        // ffmpeg fills the low two bits of a 64-level value from its top two.
        const int v = ours[i * 3 + ch];
        const int want = theirs[i * 4 + 2 - ch];
        if ((c.colours_64 ? (v | v >> 6) : v) != want) wrong++;
      }
    EXPECT_EQ(wrong, 0) << "palette of frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FlcBesideFfmpeg,
                         ::testing::Values(
                             FlcCase{"generated crawl", false,
                                     [] {
                                       const Bytes b = read_bytes(std::string(PK_RUN_DIR) + "/gfx/anim/crawl.flc");
                                       return std::string(b.begin(), b.end());
                                     }},
                             FlcCase{"every FLC chunk", false, every_chunk_flc},
                             FlcCase{"every FLI chunk", true, every_chunk_fli}));

TEST_F(AnimTest, FlcFramesComeAtTheFilesSpeedAndLoop) {
  const anims::Indexed c = crawl(16, 8, 3);
  struct Case {
    bool fli;
    int speed;
    uint32_t delay;
  };
  for (const Case& k : {Case{true, 5, 71}, Case{false, 40, 40}, Case{false, 0, 1}}) {
    flc::Writer w(16, 8, k.fli, k.speed);
    for (int f = 0; f < 3; ++f) {
      w.begin_frame();
      if (f == 0) w.palette(c.palette.data(), false);
      w.byte_run(c.frames[f].data());
      w.end_frame();
    }
    Anim anim;
    ASSERT_EQ(pk_anim_open(&anim.a, sys_name(write("t.flc", w.finish())).c_str(), PK_ANIM_FLI), 1);
    EXPECT_EQ(anim.a.kind, k.fli ? PK_ANIM_FLI : PK_ANIM_FLC);
    EXPECT_EQ(anim.a.delay, k.delay);
    EXPECT_EQ(pk_anim_next_frame(&anim.a, 0), 1);  // the first frame waits for nothing
    g_now += k.delay - 1;
    EXPECT_EQ(pk_anim_next_frame(&anim.a, 0), -1);
    g_now += 1;
    EXPECT_EQ(pk_anim_next_frame(&anim.a, 0), 1);
    EXPECT_EQ(anim.a.frame_number, 2);
  }
  // Forced: frames 1, 2, 3, then frame 1 again, drawn afresh; the palette
  // changes only with the frame that carries one.
  flc::Writer w(16, 8, true, 5);
  for (int f = 0; f < 3; ++f) {
    w.begin_frame();
    if (f == 0) w.palette(c.palette.data(), false);
    w.byte_run(c.frames[f].data());
    w.end_frame();
  }
  Anim anim;
  ASSERT_EQ(pk_anim_open(&anim.a, sys_name(write("f.fli", w.finish())).c_str(), PK_ANIM_FLC), 1);
  for (int round = 0; round < 2; ++round)
    for (int f = 0; f < 3; ++f) {
      anim.a.palette_changed = 0;
      ASSERT_EQ(pk_anim_next_frame(&anim.a, 1), 1);
      EXPECT_EQ(anim.a.frame_number, f + 1);
      EXPECT_EQ(frame_bytes(anim.a), c.frames[static_cast<size_t>(f)]);
      EXPECT_EQ(anim.a.palette_changed, f == 0 ? 1 : 0);
    }
  pk_anim_rewind(&anim.a);
  EXPECT_EQ(anim.a.frame_number, 0);
  ASSERT_EQ(pk_anim_next_frame(&anim.a, 0), 1);
  EXPECT_EQ(frame_bytes(anim.a), c.frames[0]);
}

// One frame of sub-chunks written by hand over a known frame of 5 x 3
// (odd, so that a pixel pair overhangs a line).
struct Chunk {
  const char* name;
  std::vector<std::pair<uint16_t, Bytes>> chunks;
  Bytes expected;              // the frame after
  std::vector<int> palette = {};  // entries expected: index, r, g, b ...
};

std::ostream& operator<<(std::ostream& os, const Chunk& c) { return os << c.name; }

const Bytes BEFORE = {10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 30, 31, 32, 33, 34};

class FlcChunk : public AnimTest, public ::testing::WithParamInterface<Chunk> {};

TEST_P(FlcChunk, DecodesToTheExpectedFrame) {
  const Chunk& c = GetParam();
  flc::Writer w(5, 3, false, 10);
  w.begin_frame();
  w.copy(BEFORE.data(), false);
  w.end_frame();
  w.begin_frame();
  for (const auto& [type, body] : c.chunks) w.raw(type, std::string(body.begin(), body.end()));
  w.end_frame();
  Anim anim;
  ASSERT_EQ(pk_anim_open(&anim.a, sys_name(write("c.flc", w.finish())).c_str(), PK_ANIM_FLC), 1);
  ASSERT_EQ(pk_anim_next_frame(&anim.a, 1), 1);
  ASSERT_EQ(pk_anim_next_frame(&anim.a, 1), 1);
  EXPECT_EQ(frame_bytes(anim.a), c.expected);
  for (size_t i = 0; i + 3 < c.palette.size(); i += 4)
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_EQ(anim.a.frame.palette->entries[c.palette[i] * 3 + ch], c.palette[i + 1 + ch]) << "entry " << c.palette[i];
}

INSTANTIATE_TEST_SUITE_P(
    SubChunks, FlcChunk,
    ::testing::Values(
        // Per line a packet count; n < 0 literals, n > 0 a run, n = 0 one byte
        // read and nothing written; a run past the line's end is cut there.
        Chunk{"byte run",
              {{flc::BYTE_RUN, {2, 0xFE, 1, 2, 3, 7, /**/ 2, 0, 9, 5, 4, /**/ 2, 0xFD, 5, 6, 7, 9, 3}}},
              {1, 2, 7, 7, 7, 4, 4, 4, 4, 4, 5, 6, 7, 3, 3}},
        // Skip one line; one line of one packet: skip 2, a run of 2.
        Chunk{"byte delta", {{flc::DELTA_FLI, {1, 0, 1, 0, 1, 2, 0xFE, 8}}},
              {10, 11, 12, 13, 14, 20, 21, 8, 8, 24, 30, 31, 32, 33, 34}},
        // One line after a skip of one line (0xFFFF), its last pixel set
        // (0x8033), then two pixel pairs; a repeated pair on the next line
        // overhangs it and keeps its first pixel.
        Chunk{"word delta",
              {{flc::DELTA_FLC, {2, 0, 0xFF, 0xFF, 0x33, 0x80, 1, 0, 0, 2, 1, 2, 3, 4, /**/ 1, 0, 4, 0xFF, 7, 8}}},
              {10, 11, 12, 13, 14, 1, 2, 3, 4, 0x33, 30, 31, 32, 33, 7}},
        Chunk{"black", {{flc::BLACK, {}}}, Bytes(15, 0)},
        Chunk{"copy", {{flc::COPY, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}},
              {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        // Two packets: skip 2, one entry; skip 1, one entry.
        Chunk{"256-level palette", {{flc::COLOR_256, {2, 0, 2, 1, 10, 20, 30, 1, 1, 40, 50, 60}}}, BEFORE,
              {2, 10, 20, 30, 4, 40, 50, 60}},
        Chunk{"64-level palette", {{flc::COLOR_64, {1, 0, 0, 1, 63, 1, 32}}}, BEFORE, {0, 252, 4, 128}},
        Chunk{"unknown chunk", {{99, {1, 2, 3}}, {flc::PSTAMP, {0, 0}}}, BEFORE}));

// Files that lie: each is opened (or refused) and played through; nothing is
// read or written outside a block (the sanitizers watch) and nothing hangs.
struct Lie {
  const char* name;
  std::function<void(std::string&)> change;  // on a valid file
  bool opens;
};

std::ostream& operator<<(std::ostream& os, const Lie& l) { return os << l.name; }

void set32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

class FlcLies : public AnimTest, public ::testing::WithParamInterface<Lie> {};

TEST_P(FlcLies, RefusedOrPlayedSafely) {
  std::string file = every_chunk_flc();
  GetParam().change(file);
  Anim anim;
  int opened = pk_anim_open(&anim.a, sys_name(write("l.flc", file)).c_str(), PK_ANIM_FLC);
  EXPECT_EQ(opened, GetParam().opens ? 1 : 0);
  if (!opened) {
    EXPECT_EQ(anim.a.frame.pixels, nullptr);
    return;
  }
  for (int f = 0; f < 40; ++f) pk_anim_next_frame(&anim.a, 1);
  // Playback loops past whatever the file claimed.
  EXPECT_GE(anim.a.frame_number, 1);
}

// The first frame chunk starts at 128 + 16 (after the prefix chunk); its first
// sub-chunk (the palette) at 128 + 16 + 16.
constexpr size_t FIRST_FRAME = 144, FIRST_SUB = 160;

INSTANTIATE_TEST_SUITE_P(
    Files, FlcLies,
    ::testing::Values(Lie{"shorter than its header", [](std::string& s) { s.resize(100); }, false},
                      Lie{"a magic of neither kind", [](std::string& s) { s[4] = 0x13; }, false},
                      Lie{"no width", [](std::string& s) { s[8] = s[9] = 0; }, false},
                      Lie{"a width the record cannot hold", [](std::string& s) { s[9] = '\x90'; }, false},
                      Lie{"header only", [](std::string& s) { s.resize(128); }, true},
                      Lie{"more frames than it has", [](std::string& s) { s[6] = '\x40'; }, true},
                      Lie{"a frame chunk of size 0", [](std::string& s) { set32(s, FIRST_FRAME, 0); }, true},
                      Lie{"a frame chunk past the end", [](std::string& s) { set32(s, FIRST_FRAME, 0x7FFFFFF0); }, true},
                      Lie{"a sub-chunk past its frame", [](std::string& s) { set32(s, FIRST_SUB, 100000); }, true},
                      Lie{"a sub-chunk of size 2", [](std::string& s) { set32(s, FIRST_SUB, 2); }, true},
                      Lie{"palette packets past 256 entries",
                          [](std::string& s) { s[FIRST_SUB + 6] = '\xFF'; s[FIRST_SUB + 7] = '\x7F'; }, true},
                      Lie{"cut in the middle of a run", [](std::string& s) { s.resize(FIRST_SUB + 800); }, true},
                      Lie{"sub-chunk counts of 65535",
                          [](std::string& s) { s[FIRST_FRAME + 6] = s[FIRST_FRAME + 7] = '\xFF'; }, true}));

TEST_F(AnimTest, FlcCutAnywhereNeverReadsPastItsData) {
  const std::string full = every_chunk_flc();
  for (size_t size = 128; size < full.size(); size += 61) {
    Anim anim;
    ASSERT_EQ(pk_anim_open(&anim.a, sys_name(write("cut.flc", full.substr(0, size))).c_str(), PK_ANIM_FLC), 1);
    for (int f = 0; f < 10; ++f) pk_anim_next_frame(&anim.a, 1);
  }
}

// Chunks that move the lines or columns far outside the frame.
TEST_F(AnimTest, FlcDeltasStayInsideTheFrame) {
  const std::vector<std::pair<uint16_t, Bytes>> wild = {
      {flc::DELTA_FLC, {3, 0, 0x00, 0xC0, 1, 0, 0, 2, 1, 2, 3, 4}},                  // skip 16384 lines
      {flc::DELTA_FLC, {1, 0, 2, 0, 250, 0x7F, 1, 2, 200, 0x81, 5, 6}},              // columns past the line
      {flc::DELTA_FLI, {0xFF, 0x7F, 1, 0, 1, 0, 1, 2}},                              // skip 32767 lines
      {flc::DELTA_FLI, {0, 0, 9, 0, 1, 255, 0x81, 7, 1, 250, 0x7F}},                 // more lines than the frame
      {flc::DELTA_FLC, {9, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 5, 6}},                  // the same, in pairs
      {flc::BYTE_RUN, {1, 0x7F, 9, 1, 0x81, 1, 2}},                                  // runs past the line
      {flc::COPY, Bytes(200, 5)}};
  for (const auto& chunk : wild) {
    flc::Writer w(5, 3, false, 10);
    w.begin_frame();
    w.raw(chunk.first, std::string(chunk.second.begin(), chunk.second.end()));
    w.end_frame();
    Anim anim;
    ASSERT_EQ(pk_anim_open(&anim.a, sys_name(write("w.flc", w.finish())).c_str(), PK_ANIM_FLC), 1);
    EXPECT_EQ(pk_anim_next_frame(&anim.a, 1), 1);
  }
}

// A put of the 3D interface as the OpenGL one behaves: the bitmap it draws
// goes to 32 bits in place for its texture.
std::vector<int> g_put_depths;
int converting_put(PK_BITMAP* bitmap, PK_RECT*, PK_RECT*, int16_t) {
  g_put_depths.push_back(bitmap->bpp);
  return pk_bit_convert(bitmap, 32);
}

TEST_F(AnimTest, BlitCopiesTheFrameAndLeavesItAsItWas) {
  const anims::Indexed c = crawl(16, 8, 1);
  flc::Writer w(16, 8, false, 10);
  w.begin_frame();
  w.palette(c.palette.data(), false);
  w.byte_run(c.frames[0].data());
  w.end_frame();
  Anim anim;
  ASSERT_EQ(pk_anim_open(&anim.a, sys_name(write("b.flc", w.finish())).c_str(), PK_ANIM_FLC), 1);
  ASSERT_EQ(pk_anim_next_frame(&anim.a, 1), 1);
  const Bytes before = frame_bytes(anim.a);
  Loaded same, larger, screen;
  PK_RECT r{0, 0, 16, 8}, big{0, 0, 32, 16};
  ASSERT_EQ(pk_bit_alloc(&same.b, &r, 8), 1);
  ASSERT_EQ(pk_bit_alloc(&larger.b, &big, 8), 1);
  pk_anim_blit(&anim.a, &same.b, 0);
  EXPECT_EQ(Bytes(same.b.pixels, same.b.pixels + 128), before);
  // Mode 2: scaled to the bitmap, each pixel a block of four.
  pk_anim_blit(&anim.a, &larger.b, 2);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(larger.b.pixels[(i / 16) * 64 + (i % 16) * 2 + 33], before[i]) << i;
  // Drawn through the 3D interface, which makes what it draws its own: the
  // frame stays the animation's, at its depth.
  ASSERT_EQ(pk_bit_alloc(&screen.b, &r, 16), 1);
  pk_bit_3d_ops_set(converting_put, nullptr);
  pk_bit_copy_hooks_set(1, pk_bit_copy_3d, pk_bit_copy_transp_3d);
  pk_dsp_state.mode_3d = 1;
  g_put_depths.clear();
  pk_anim_blit(&anim.a, &screen.b, 0);
  pk_dsp_state.mode_3d = 0;
  pk_bit_copy_hooks_set(0, nullptr, nullptr);
  pk_bit_3d_ops_set(nullptr, nullptr);
  EXPECT_EQ(g_put_depths, std::vector<int>{8});
  EXPECT_EQ(anim.a.frame.bpp, 8);
  EXPECT_EQ(frame_bytes(anim.a), before);
}

// ---------------------------------------------------------------------------
// Ogg Theora
// ---------------------------------------------------------------------------

// The BT.601 studio-range conversion, each result truncated toward zero and
// clamped; checked first against values worked out by hand.
void bt601(int y, int u, int v, uint8_t* out) {
  auto clamp = [](double x) { int i = static_cast<int>(x); return static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i); };
  const double d = 1.164 * (y - 16);
  out[0] = clamp(d + 1.596 * (v - 128));
  out[1] = clamp(d - 0.391 * (u - 128) - 0.813 * (v - 128));
  out[2] = clamp(d + 2.018 * (u - 128));
}

TEST(Bt601, WorkedValues) {
  struct Case {
    int y, u, v, r, g, b;
  };
  for (const Case& c : {Case{235, 128, 128, 254, 254, 254}, Case{16, 128, 128, 0, 0, 0},
                        Case{255, 128, 128, 255, 255, 255}, Case{81, 90, 240, 254, 0, 0}}) {
    uint8_t px[3];
    bt601(c.y, c.u, c.v, px);
    EXPECT_EQ(px[0], c.r);
    EXPECT_EQ(px[1], c.g);
    EXPECT_EQ(px[2], c.b);
  }
}

struct TheoraCase {
  const char* name;
  std::function<std::string()> make;
  const char* ffmpeg_format;  // ffmpeg's planes
  int chroma_x, chroma_y;     // subsampling shifts
  // ffmpeg's own RGB is compared too (at odd widths its scaler interpolates
  // the chroma, where this conversion takes each pixel's own).
  bool ffmpeg_rgb = true;
};

std::ostream& operator<<(std::ostream& os, const TheoraCase& c) { return os << c.name; }

std::string clip(int w, int h, ogv::Chroma chroma, int ox, int oy, bool other, int frames = 10) {
  std::vector<std::vector<uint8_t>> rgb;
  for (int f = 0; f < frames; ++f) rgb.push_back(anims::crawl_frame(w, h, f, frames).rgb8());
  ogv::Clip c;
  c.width = w;
  c.height = h;
  c.chroma = chroma;
  c.offset_x = ox;
  c.offset_y = oy;
  c.other_stream = other;
  return ogv::encode(c, rgb);
}

// Steps through every frame, each asked for when it is due.
std::vector<Bytes> theora_frames(PK_ANIM& a) {
  std::vector<Bytes> frames;
  for (int guard = 0; guard < 1000; ++guard) {
    if (a.frame_number > 0) g_now = a.tick;
    const uint16_t before = a.frame_number;
    const int r = pk_anim_next_frame(&a, 0);
    if (r == 0) break;
    EXPECT_EQ(r, 1);
    EXPECT_EQ(a.frame_number, before + 1);
    frames.push_back(frame_bytes(a));
  }
  return frames;
}

class TheoraBesideFfmpeg : public AnimTest, public ::testing::WithParamInterface<TheoraCase> {};

TEST_P(TheoraBesideFfmpeg, FramesMatchFfmpegsDecode) {
  need_ffmpeg();
  const TheoraCase& c = GetParam();
  Anim anim;
  const std::string file = open_written(anim, "t.ogv", c.make(), PK_ANIM_THEORA);
  ASSERT_NE(anim.a.frame.pixels, nullptr);
  const int w = anim.a.frame.width, h = anim.a.frame.height;
  EXPECT_EQ(anim.a.delay, 40u);
  const std::vector<Bytes> ours = theora_frames(anim.a);
  const size_t luma = static_cast<size_t>(w) * h;
  const int cw = (w + (1 << c.chroma_x) - 1) >> c.chroma_x, ch = (h + (1 << c.chroma_y) - 1) >> c.chroma_y;
  // ffmpeg crops at any offset only when told it may.
  const std::vector<Bytes> planes =
      ffmpeg_frames(file, c.ffmpeg_format, luma + 2 * static_cast<size_t>(cw) * ch, "-flags unaligned");
  const std::vector<Bytes> rgb =
      c.ffmpeg_rgb ? ffmpeg_frames(file, "rgb24", luma * 3, "-flags unaligned") : std::vector<Bytes>(ours.size());
  ASSERT_EQ(ours.size(), planes.size());
  ASSERT_EQ(ours.size(), rgb.size());
  int worst = 0;
  for (size_t f = 0; f < ours.size(); ++f) {
    int exact_misses = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Bytes& p = planes[f];
        const size_t ci = static_cast<size_t>(y >> c.chroma_y) * cw + (x >> c.chroma_x);
        uint8_t want[3];
        bt601(p[static_cast<size_t>(y) * w + x], p[luma + ci], p[luma + static_cast<size_t>(cw) * ch + ci], want);
        const uint8_t* got = &ours[f][(static_cast<size_t>(y) * w + x) * 4];
        if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2] || got[3] != 255) exact_misses++;
        if (c.ffmpeg_rgb)
          for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(got[k] - rgb[f][(static_cast<size_t>(y) * w + x) * 3 + k]));
      }
    EXPECT_EQ(exact_misses, 0) << "frame " << f;
  }
  // ffmpeg's own conversion rounds where this one truncates.
  EXPECT_LE(worst, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, TheoraBesideFfmpeg,
    ::testing::Values(TheoraCase{"generated crawl, 4:2:0 at an offset",
                                 [] {
                                   const Bytes b = read_bytes(std::string(PK_RUN_DIR) + "/gfx/anim/crawl.ogv");
                                   return std::string(b.begin(), b.end());
                                 },
                                 "yuv420p", 1, 1},
                      TheoraCase{"4:2:0, odd width, after another stream",
                                 [] { return clip(61, 45, ogv::Chroma::c420, 0, 0, true); }, "yuv420p", 1, 1, false},
                      TheoraCase{"4:2:2 at an offset", [] { return clip(48, 40, ogv::Chroma::c422, 6, 3, false); },
                                 "yuv422p", 1, 0},
                      TheoraCase{"4:4:4", [] { return clip(40, 30, ogv::Chroma::c444, 0, 0, false); }, "yuv444p", 0,
                                 0}));

TEST_F(AnimTest, TheoraFramesComeWhenDueAndLateOnesAreDropped) {
  const std::string file = write("t.ogv", clip(32, 24, ogv::Chroma::c420, 0, 0, false, 25));
  std::vector<Bytes> frames;
  {
    Anim reference;
    ASSERT_EQ(pk_anim_open(&reference.a, sys_name(file).c_str(), PK_ANIM_THEORA), 1);
    frames = theora_frames(reference.a);
  }
  ASSERT_EQ(frames.size(), 25u);
  g_now = 5000;
  Anim anim;
  ASSERT_EQ(pk_anim_open(&anim.a, sys_name(file).c_str(), PK_ANIM_THEORA), 1);
  auto shows = [&](uint32_t at, int frame) {
    g_now = 5000 + at;
    EXPECT_EQ(pk_anim_next_frame(&anim.a, 0), 1) << "at " << at;
    EXPECT_EQ(frame_bytes(anim.a), frames[static_cast<size_t>(frame - 1)]) << "at " << at << ", frame " << frame;
  };
  shows(0, 1);
  shows(39, 1);  // not due: the last frame stays
  EXPECT_EQ(anim.a.frame_number, 1);
  shows(40, 2);
  shows(230, 6);   // frames 3 to 5 came too late and were dropped
  shows(2000, 7);  // late too, but nothing was shown for a second
  // Every later frame is late, and less than a second has gone by: the file
  // ends without one. Theora does not loop.
  g_now = 5000 + 2000;
  EXPECT_EQ(pk_anim_next_frame(&anim.a, 0), 0);
  EXPECT_EQ(pk_anim_next_frame(&anim.a, 0), 0);
}

TEST_F(AnimTest, OggWithoutTheoraOpensWithNoFrames) {
  for (const std::string& bytes : {ogv::without_theora(), std::string(5000, 'x'), std::string()}) {
    Anim anim;
    ASSERT_EQ(pk_anim_open(&anim.a, sys_name(write("n.ogg", bytes)).c_str(), PK_ANIM_THEORA), 1);
    EXPECT_EQ(anim.a.frame.pixels, nullptr);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(pk_anim_next_frame(&anim.a, 0), 0);
  }
  Anim missing;
  EXPECT_EQ(pk_anim_open(&missing.a, sys_name(path("none.ogv")).c_str(), PK_ANIM_THEORA), 0);
  EXPECT_EQ(pk_anim_open(&missing.a, sys_name(path("none.ogv")).c_str(), 4), 0);
}

TEST_F(AnimTest, TheoraCutAnywhereIsRefusedOrPlaysToItsEnd) {
  const std::string full = clip(32, 24, ogv::Chroma::c420, 0, 0, true, 6);
  int opened = 0;
  for (size_t size = 0; size < full.size(); size += 37) {
    Anim anim;
    if (!pk_anim_open(&anim.a, sys_name(write("cut.ogv", full.substr(0, size))).c_str(), PK_ANIM_THEORA)) continue;
    opened++;
    int guard = 0;
    while (pk_anim_next_frame(&anim.a, 0) != 0 && guard++ < 100) g_now += 1000;
    EXPECT_LT(guard, 100);
  }
  EXPECT_GT(opened, 0);
}

}  // namespace
