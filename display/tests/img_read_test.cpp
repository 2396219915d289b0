// The readers against files made by ImageMagick and libjpeg's tools: each
// variant a reader takes decodes to the tool's own decode of the file; each
// variant it refuses is refused with its message.
#include <zlib.h>

#include <cstring>

#include "core/pk_error.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "display/tests/img_test_util.h"
#include "tools/lib/datagen.h"
#include "tools/lib/picture.h"

using namespace imgtest;

namespace {

struct Variant {
  const char* name;      // file written, its extension picks the reader
  const char* options;   // convert options between the source and the file
  bool alpha_source;     // the source has an alpha channel
  int width, height;
  int levels;            // colour levels of the source (few for low depths)
  int load_options;
  int bpp;               // expected bpp code
  const char* compare;   // map of the comparison: "rgb", "rgba" or "gray"
};

std::ostream& operator<<(std::ostream& os, const Variant& v) { return os << v.name << " " << v.options; }

class Lossless : public ImgTest, public ::testing::WithParamInterface<Variant> {};

TEST_P(Lossless, DecodesLikeImageMagick) {
  need_convert();
  const Variant& v = GetParam();
  const Picture src = test_picture(v.width, v.height, v.levels);
  write_pam(path("src.pam"), src, v.alpha_source);
  const std::string file = path(v.name);
  // An option list may end in a format prefix ("PNG24:") that joins the name.
  const std::string opts = v.options;
  const std::string sep = !opts.empty() && opts.back() == ':' ? "" : " ";
  ASSERT_EQ(run(std::string(CONVERT) + " " + path("src.pam") + " " + opts + sep + "'" + file + "'"), 0);
  const Bytes expected = im_decode(file, v.compare, dir);
  ASSERT_FALSE(expected.empty());

  Loaded img;
  ASSERT_EQ(pk_bit_load(&img.b, file.c_str(), v.load_options), 1);
  EXPECT_EQ(img.b.width, v.width);
  EXPECT_EQ(img.b.height, v.height);
  EXPECT_EQ(img.b.bpp, v.bpp);
  Bytes got = to_rgb(img.b, std::strcmp(v.compare, "rgba") == 0);
  if (std::strcmp(v.compare, "gray") == 0) {
    Bytes grey;
    for (size_t i = 0; i < got.size(); i += 3) grey.push_back(got[i]);
    got = grey;
  }
  EXPECT_EQ(max_diff(got, expected), 0);
  EXPECT_TRUE(boxes().empty());
}

const char* const PNG_FILTERS[] = {"0", "1", "2", "3", "4", "5"};

std::vector<Variant> lossless_variants() {
  std::vector<Variant> v;
  // PNG: every filter (5 = adaptive, mixing filters per row), plain and
  // interlaced, RGB and RGBA, at an odd size.
  static std::vector<std::string> opts;
  opts.reserve(64);
  for (const char* f : PNG_FILTERS)
    for (const char* lace : {"", "-interlace PNG "}) {
      opts.push_back(std::string(lace) + "-define png:compression-filter=" + f + " PNG24:");
      v.push_back({"rgb.png", opts.back().c_str(), false, 37, 23, 256, 0, 24, "rgb"});
      opts.push_back(std::string(lace) + "-define png:compression-filter=" + f + " PNG32:");
      v.push_back({"rgba.png", opts.back().c_str(), true, 37, 23, 256, 0, 32, "rgba"});
    }
  const int P = PK_LOAD_PALETTE;
  v.insert(v.end(), {
      // Palette and grey PNGs, kept with their palettes.
      {"pal.png", "-define png:bit-depth=8 PNG8:", false, 37, 23, 4, P, 8, "rgb"},
      {"pal_i.png", "-interlace PNG -define png:bit-depth=8 PNG8:", false, 33, 17, 4, P, 8, "rgb"},
      {"grey.png", "-colorspace Gray -define png:color-type=0 -define png:bit-depth=8", false, 37, 23, 256, P, 8, "gray"},
      {"grey4.png", "-colorspace Gray -define png:color-type=0 -define png:bit-depth=4", false, 16, 9, 16, P, 4, "gray"},
      {"grey4_i.png", "-interlace PNG -colorspace Gray -define png:color-type=0 -define png:bit-depth=4", false, 15, 9, 16, P, 4, "gray"},
      {"tiny_i.png", "-interlace PNG PNG24:", false, 1, 1, 256, 0, 24, "rgb"},
      {"three_i.png", "-interlace PNG PNG24:", false, 3, 3, 256, 0, 24, "rgb"},
      // PCX: 256 colours with the trailing palette, and three planes.
      {"pal.pcx", "-type Palette", false, 37, 23, 4, P, 8, "rgb"},
      {"true.pcx", "-type TrueColor", false, 37, 23, 256, 0, 24, "rgb"},
      // TGA: true colour bottom-up, with alpha, run-length, colour-mapped.
      {"true.tga", "", false, 37, 23, 256, 0, 24, "rgb"},
      {"alpha.tga", "", true, 37, 23, 256, 0, 32, "rgba"},
      {"rle.tga", "-compress RLE", false, 37, 23, 256, 0, 24, "rgb"},
      {"rle_alpha.tga", "-compress RLE", true, 37, 23, 256, 0, 32, "rgba"},
      {"mapped.tga", "-type Palette", false, 37, 23, 4, P, 8, "rgb"},
  });
  return v;
}

INSTANTIATE_TEST_SUITE_P(Files, Lossless, ::testing::ValuesIn(lossless_variants()));

// Files a reader does not take: refused with its message, nothing kept.
struct Refusal {
  const char* name;
  const char* options;
  const char* message;  // null: refused silently
};

class Refused : public ImgTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, WithItsMessage) {
  need_convert();
  const Refusal& r = GetParam();
  write_pam(path("src.pam"), test_picture(20, 10), true);
  const std::string file = path(r.name);
  ASSERT_EQ(run(std::string(CONVERT) + " " + path("src.pam") + " " + r.options + " '" + file + "'"), 0);
  PK_BITMAP b;
  std::memset(&b, 0x5A, sizeof b);
  EXPECT_EQ(pk_bit_load(&b, file.c_str(), PK_LOAD_PALETTE), 0);
  EXPECT_EQ(b.pixels, nullptr);
  EXPECT_EQ(b.palette, nullptr);
  if (r.message) {
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], std::string(r.message) + " (File " + file + ")");
  } else {
    EXPECT_TRUE(boxes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, Refused,
    ::testing::Values(Refusal{"alpha.pcx", "-type TrueColorAlpha", "PCX format not supported yet."},
                      Refusal{"grey.tga", "-alpha off -colorspace Gray", "TGA format not supported yet."},
                      Refusal{"prog.jpg", "-interlace JPEG", nullptr}));

// JPEG: within 2 per channel of libjpeg's integer decode with replicated
// chroma, for every sampling, restart markers, odd sizes and grey.
struct JpegVariant {
  const char* cjpeg;  // options of cjpeg
  int width, height;
};

class Jpeg : public ImgTest, public ::testing::WithParamInterface<JpegVariant> {};

TEST_P(Jpeg, DecodesLikeLibjpeg) {
  if (!tool_present("/usr/bin/cjpeg") || !tool_present("/usr/bin/djpeg")) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  const JpegVariant& v = GetParam();
  write_ppm(path("src.ppm"), test_picture(v.width, v.height));
  const std::string file = path("x.jpg");
  ASSERT_EQ(run(std::string("/usr/bin/cjpeg ") + v.cjpeg + " -outfile '" + file + "' " + path("src.ppm")), 0);
  ASSERT_EQ(run("/usr/bin/djpeg -dct int -nosmooth -pnm -outfile " + path("ref.pnm") + " '" + file + "'"), 0);
  Bytes ref = read_bytes(path("ref.pnm"));
  const bool grey = ref.size() > 1 && ref[1] == '5';
  // Skip the three header lines of the PNM.
  size_t at = 0;
  for (int lines = 0; lines < 3 && at < ref.size(); ++at)
    if (ref[at] == '\n') ++lines;
  Bytes expected;
  for (size_t i = at; i < ref.size(); ++i)
    for (int k = 0; k < (grey ? 3 : 1); ++k) expected.push_back(ref[i]);

  Loaded img;
  ASSERT_EQ(pk_bit_load(&img.b, file.c_str(), PK_LOAD_PALETTE), 1);
  EXPECT_EQ(img.b.bpp, 24);
  EXPECT_EQ(img.b.palette, nullptr);
  EXPECT_EQ(img.b.width, v.width);
  EXPECT_EQ(img.b.height, v.height);
  const Bytes got(img.b.pixels, img.b.pixels + static_cast<size_t>(v.width) * v.height * 3);
  // Both decoders use integer transforms of their own: on this noisy
  // picture a rare sample is 3 apart, the rest within 2.
  ASSERT_EQ(got.size(), expected.size());
  size_t beyond = 0;
  int worst = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const int d = std::abs(got[i] - expected[i]);
    worst = std::max(worst, d);
    if (d > 2) ++beyond;
  }
  EXPECT_LE(worst, 3);
  EXPECT_LE(beyond * 1000, got.size());
}

INSTANTIATE_TEST_SUITE_P(Files, Jpeg,
                         ::testing::Values(JpegVariant{"-quality 85 -sample 2x2", 37, 23},
                                           JpegVariant{"-quality 85 -sample 2x1", 37, 23},
                                           JpegVariant{"-quality 95 -sample 1x1", 37, 23},
                                           JpegVariant{"-quality 90 -sample 1x2", 17, 9},
                                           JpegVariant{"-quality 75 -sample 4x1", 40, 16},
                                           JpegVariant{"-quality 85 -sample 2x2 -restart 1B", 37, 23},
                                           JpegVariant{"-quality 85 -sample 2x2 -restart 7B", 64, 48},
                                           JpegVariant{"-quality 85 -optimize", 33, 17},
                                           JpegVariant{"-quality 85 -grayscale", 37, 23},
                                           JpegVariant{"-quality 85", 1, 1}));

TEST_F(ImgTest, JpegOutsideTheSubsetFailsSilently) {
  if (!tool_present("/usr/bin/cjpeg")) GTEST_SKIP() << "libjpeg-turbo-progs missing";
  write_ppm(path("src.ppm"), test_picture(24, 16));
  // Progressive, arithmetic-coded, and extended with 16-bit tables.
  for (const char* opts : {"-progressive", "-arithmetic", "-quality 5"}) {
    const std::string file = path("x.jpg");
    ASSERT_EQ(run(std::string("/usr/bin/cjpeg ") + opts + " -outfile " + file + " " + path("src.ppm")), 0);
    Loaded img;
    EXPECT_EQ(pk_bit_load(&img.b, file.c_str(), 0), 0) << opts;
    EXPECT_EQ(img.b.pixels, nullptr);
  }
  EXPECT_TRUE(boxes().empty());
}

// Dispatch by name: the first extension found anywhere in the name decides;
// an unknown one leaves the record untouched.
TEST_F(ImgTest, DispatchByName) {
  need_convert();
  write_pam(path("src.pam"), test_picture(8, 4), false);
  ASSERT_EQ(run(std::string(CONVERT) + " " + path("src.pam") + " -type Palette pcx:" + path("MAP.PCX.PNG")), 0);
  ASSERT_EQ(run(std::string(CONVERT) + " " + path("src.pam") + " jpg:" + path("a.jpeg")), 0);
  ASSERT_EQ(run(std::string(CONVERT) + " " + path("src.pam") + " jpg:" + path("a.JpE")), 0);
  ASSERT_EQ(run(std::string(CONVERT) + " " + path("src.pam") + " tga:" + path("a.Tga")), 0);
  ASSERT_EQ(run(std::string(CONVERT) + " " + path("src.pam") + " bmp:" + path("a.bmp")), 0);
  const struct {
    const char* name;
    int result, bpp;
  } cases[] = {{"MAP.PCX.PNG", 1, 8}, {"a.jpeg", 1, 24}, {"a.JpE", 1, 24}, {"a.Tga", 1, 24}, {"a.bmp", 0, 0x5A5A}};
  for (const auto& c : cases) {
    PK_BITMAP b;
    std::memset(&b, 0x5A, sizeof b);
    EXPECT_EQ(pk_bit_load(&b, path(c.name).c_str(), 0), c.result) << c.name;
    EXPECT_EQ(static_cast<uint16_t>(b.bpp), c.bpp) << c.name;
    if (c.result) pk_bit_free(&b);
  }
}

// PNG: the palette rules of the load option, and the shared grey palette.
TEST_F(ImgTest, PngPaletteRules) {
  need_convert();
  write_pam(path("src.pam"), test_picture(9, 5, 4), false);
  ASSERT_EQ(run(std::string(CONVERT) + " " + path("src.pam") + " -define png:bit-depth=8 PNG8:" + path("p.png")), 0);
  ASSERT_EQ(run(std::string(CONVERT) + " " + path("src.pam") +
                " -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 " + path("g.png")),
            0);
  {
    Loaded bare, kept;
    ASSERT_EQ(pk_bit_load(&bare.b, path("p.png").c_str(), 0), 1);
    EXPECT_EQ(bare.b.bpp, 8);
    EXPECT_EQ(bare.b.palette, nullptr);
    ASSERT_EQ(pk_bit_load(&kept.b, path("p.png").c_str(), PK_LOAD_PALETTE), 1);
    ASSERT_NE(kept.b.palette, nullptr);
    EXPECT_LE(kept.b.palette->count, 256);
    EXPECT_EQ(kept.b.palette->type, PK_PALETTE_RGB);
    EXPECT_EQ(0, std::memcmp(bare.b.pixels, kept.b.pixels, 9 * 5));
  }
  Loaded grey;
  ASSERT_EQ(pk_bit_load(&grey.b, path("g.png").c_str(), PK_LOAD_PALETTE), 1);
  EXPECT_TRUE(grey.b.flags & PK_BIT_GRAYSCALE);
  PK_PALETTE* shared = pk_pal_grayscale_get(256);
  EXPECT_EQ(grey.b.palette, shared);
  pk_pal_free(shared);
}

// PNG chunk handling: IDAT split anywhere, wrong CRCs and extra chunks change
// nothing; damaged files never read past their end.
struct Chunk {
  std::string type;
  Bytes data;
};

std::vector<Chunk> png_chunks(const Bytes& file) {
  std::vector<Chunk> out;
  for (size_t pos = 8; pos + 12 <= file.size();) {
    const uint32_t len = file[pos] << 24 | file[pos + 1] << 16 | file[pos + 2] << 8 | file[pos + 3];
    out.push_back({std::string(file.begin() + pos + 4, file.begin() + pos + 8),
                   Bytes(file.begin() + pos + 8, file.begin() + pos + 8 + len)});
    pos += 12 + len;
  }
  return out;
}

Bytes png_file(const std::vector<Chunk>& chunks) {
  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  for (const Chunk& c : chunks) {
    const uint32_t n = static_cast<uint32_t>(c.data.size());
    const uint8_t len[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                            static_cast<uint8_t>(n)};
    out.insert(out.end(), len, len + 4);
    out.insert(out.end(), c.type.begin(), c.type.end());
    out.insert(out.end(), c.data.begin(), c.data.end());
    const uint8_t bad_crc[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    out.insert(out.end(), bad_crc, bad_crc + 4);
  }
  return out;
}

TEST_F(ImgTest, PngSplitIdatBadCrcAndExtraChunks) {
  need_convert();
  write_pam(path("src.pam"), test_picture(21, 13), true);
  ASSERT_EQ(run(std::string(CONVERT) + " " + path("src.pam") + " -interlace PNG PNG32:" + path("a.png")), 0);
  Loaded ref;
  ASSERT_EQ(pk_bit_load(&ref.b, path("a.png").c_str(), 0), 1);

  Bytes idat;
  std::vector<Chunk> rebuilt;
  for (const Chunk& c : png_chunks(read_bytes(path("a.png")))) {
    if (c.type == "IDAT") {
      idat.insert(idat.end(), c.data.begin(), c.data.end());
    } else if (c.type == "IEND") {
      for (size_t i = 0; i < idat.size(); i += 3)  // three bytes a chunk
        rebuilt.push_back({"IDAT", Bytes(idat.begin() + i, idat.begin() + std::min(i + 3, idat.size()))});
      rebuilt.push_back({"tRNS", {0, 0}});
      rebuilt.push_back(c);
    } else {
      rebuilt.push_back(c);
    }
  }
  const Bytes split = png_file(rebuilt);
  Loaded b;
  ASSERT_EQ(pk_bit_decode_png(&b.b, split.data(), split.size(), "split", 0), 1);
  EXPECT_EQ(0, std::memcmp(b.b.pixels, ref.b.pixels, 21 * 13 * 4));

  // Every cut of the file: either refused or a deterministic picture, never
  // a read past the data (checked by the sanitizer build).
  for (size_t cut = 0; cut < split.size(); cut += 7) {
    Bytes part(split.begin(), split.begin() + cut);
    Loaded t1, t2;
    const int r1 = pk_bit_decode_png(&t1.b, part.data(), part.size(), "cut", 0);
    const int r2 = pk_bit_decode_png(&t2.b, part.data(), part.size(), "cut", 0);
    ASSERT_EQ(r1, r2);
    if (r1) {
      EXPECT_EQ(0, std::memcmp(t1.b.pixels, t2.b.pixels, 21 * 13 * 4));
    }
  }
}

// Image data that ends early, cut after every byte: what inflate could give
// of it is the picture's own (a row's filter needs only the bytes before it
// and the row above), the rows after the one it ends in are zero, and a file
// with no row data at all is refused.
TEST_F(ImgTest, PngDataEndingEarlyKeepsTheRowsThatCame) {
  const Picture src = test_picture(23, 11);
  picture::Canvas canvas(src.width, src.height);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      const uint8_t* p = &src.rgba[(static_cast<size_t>(y) * src.width + x) * 4];
      canvas.blend(x, y, picture::rgb(p[0], p[1], p[2]), 1.0f);
    }
  const std::string encoded = picture::png_encode(canvas, false, picture::PngFilters::cycle);
  const Bytes file(encoded.begin(), encoded.end());
  Loaded full;
  ASSERT_EQ(pk_bit_decode_png(&full.b, file.data(), file.size(), "full", 0), 1);
  std::vector<Chunk> head;
  Bytes idat;
  for (const Chunk& c : png_chunks(file)) {
    if (c.type == "IDAT") idat.insert(idat.end(), c.data.begin(), c.data.end());
    else if (c.type == "IHDR") head.push_back(c);
  }
  const size_t row = static_cast<size_t>(src.width) * 3;
  for (size_t cut = 1; cut < idat.size(); ++cut) {
    SCOPED_TRACE(cut);
    // What inflate gives of the cut data, all at once.
    Bytes out(src.height * (row + 1));
    z_stream zs = {};
    inflateInit(&zs);
    zs.next_in = idat.data();
    zs.avail_in = static_cast<uInt>(cut);
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    inflate(&zs, Z_NO_FLUSH);
    const size_t whole = zs.total_out / (row + 1);
    const size_t came = whole * row + (zs.total_out % (row + 1) ? zs.total_out % (row + 1) - 1 : 0);
    const bool any = zs.total_out > 0;
    inflateEnd(&zs);

    std::vector<Chunk> chunks = head;
    chunks.push_back({"IDAT", Bytes(idat.begin(), idat.begin() + static_cast<long>(cut))});
    chunks.push_back({"IEND", {}});
    const Bytes part = png_file(chunks);
    Loaded img;
    ASSERT_EQ(pk_bit_decode_png(&img.b, part.data(), part.size(), "cut", 0), any ? 1 : 0);
    if (!any) continue;
    EXPECT_EQ(0, std::memcmp(img.b.pixels, full.b.pixels, came));
    if (whole + 1 < static_cast<size_t>(src.height)) {
      const Bytes rest(img.b.pixels + (whole + 1) * row, img.b.pixels + src.height * row);
      EXPECT_EQ(rest, Bytes(rest.size(), 0));
    }
  }
}

// Hand-made hostile headers: sizes, lengths and counts that would overrun.
TEST_F(ImgTest, HostileHeadersAreRefused) {
  // PNG with a PLTE longer than 256 entries and not a multiple of 3, and a
  // chunk length far past the end of the file.
  std::vector<Chunk> c = {{"IHDR", {0, 0, 0, 2, 0, 0, 0, 1, 8, 3, 0, 0, 0}}, {"PLTE", Bytes(800, 7)}};
  Bytes png = png_file(c);
  const uint8_t idat[] = {0, 0, 0x10, 0, 'I', 'D', 'A', 'T', 0x78, 0x9C};
  png.insert(png.end(), idat, idat + sizeof idat);
  Loaded p;
  EXPECT_EQ(pk_bit_decode_png(&p.b, png.data(), png.size(), "p", PK_LOAD_PALETTE), 0);

  // PCX: one plane of 24 bits, and bytes per line below the width.
  Bytes pcx(200, 0);
  pcx[0] = 10, pcx[1] = 5, pcx[3] = 24, pcx[65] = 1, pcx[8] = 9, pcx[66] = 10;
  Loaded x;
  EXPECT_EQ(pk_bit_decode_pcx(&x.b, pcx.data(), pcx.size(), "a.pcx", 0), 0);
  pcx[3] = 8, pcx[66] = 4;
  EXPECT_EQ(pk_bit_decode_pcx(&x.b, pcx.data(), pcx.size(), "b.pcx", 0), 0);
  pcx[66] = 10;
  EXPECT_EQ(pk_bit_decode_pcx(&x.b, pcx.data(), pcx.size(), "c.pcx", PK_LOAD_PALETTE), 1);  // short file: zeros
  EXPECT_EQ(x.b.width, 10);

  // TGA: a colour map of 1000 32-bit entries, and a depth of 12 bits.
  Bytes tga(18 + 4000 + 4, 0);
  tga[1] = 1, tga[2] = 1, tga[5] = 0xE8, tga[6] = 3, tga[7] = 32, tga[12] = 2, tga[14] = 2, tga[16] = 8;
  tga[18 + 4000] = 1, tga[18 + 4001] = 2;
  Loaded t;
  ASSERT_EQ(pk_bit_decode_tga(&t.b, tga.data(), tga.size(), "t.tga", PK_LOAD_PALETTE), 1);
  EXPECT_EQ(t.b.pixels[0], 0);  // bottom-up: the first stored row is the last
  EXPECT_EQ(t.b.pixels[2], 1);
  pk_bit_free(&t.b);  // a reader clears the record it is given
  tga[16] = 12;
  EXPECT_EQ(pk_bit_decode_tga(&t.b, tga.data(), tga.size(), "u.tga", 0), 0);

  // JPEG: a scan before any frame, and a table number out of range.
  const Bytes sos_first = {0xFF, 0xD8, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0xFF, 0xD9};
  const Bytes dqt_16 = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0x10};
  Loaded j;
  EXPECT_EQ(pk_bit_decode_jpeg(&j.b, sos_first.data(), sos_first.size(), "j", 0), 0);
  EXPECT_EQ(pk_bit_decode_jpeg(&j.b, dqt_16.data(), dqt_16.size(), "j", 0), 0);
  EXPECT_EQ(boxes().size(), 3u);  // the two PCX refusals and the TGA one
}

// Small files made by hand, each at the edge of what its reader takes, with
// the file just inside the edge beside it.
typedef int (*Decoder)(PK_BITMAP*, const uint8_t*, size_t, const char*, int);

Bytes png_bytes(int header_length) {
  Bytes out = {137, 80, 78, 71, 13, 10, 26, 10};
  auto chunk = [&out](const char* type, const Bytes& data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(n >> shift));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), 4, 0);  // the CRC, never checked: 0 reads as interlace 0
  };
  // 1 x 1, 8-bit RGB: one row of a filter byte and one pixel.
  const Bytes ihdr = {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
  chunk("IHDR", Bytes(ihdr.begin(), ihdr.begin() + header_length));
  const uint8_t row[] = {0, 10, 20, 30};
  Bytes z(64);
  uLongf zn = z.size();
  compress(z.data(), &zn, row, sizeof row);
  z.resize(zn);
  chunk("IDAT", z);
  chunk("IEND", {});
  return out;
}

Bytes pcx_bytes(int bits, int planes, int width, int line_bytes, const Bytes& coded) {
  Bytes file(128, 0);
  file[0] = 10, file[1] = 5, file[2] = 1, file[3] = static_cast<uint8_t>(bits);
  file[8] = static_cast<uint8_t>(width - 1);
  file[65] = static_cast<uint8_t>(planes), file[66] = static_cast<uint8_t>(line_bytes);
  file.insert(file.end(), coded.begin(), coded.end());
  if (planes == 1) file.insert(file.end(), 769, 0);  // byte 12 and the palette
  return file;
}

// 2 x 1 pixels, 24 bits, run-length coded, ending with the packets given.
Bytes tga_rle_bytes(const Bytes& packets) {
  Bytes file(18, 0);
  file[2] = 10, file[12] = 2, file[14] = 1, file[16] = 24, file[17] = 0x20;
  file.insert(file.end(), packets.begin(), packets.end());
  return file;
}

// 8 x 8 grey baseline picture of one block: DC difference 0, end of block.
Bytes jpeg_bytes(int dc_table_defined) {
  Bytes f = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  f.insert(f.end(), 64, 1);
  const Bytes sof = {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
  f.insert(f.end(), sof.begin(), sof.end());
  for (int table_class : {0, 1}) {
    const uint8_t number = table_class ? 0 : static_cast<uint8_t>(dc_table_defined);
    const Bytes dht = {0xFF, 0xC4, 0, 20, static_cast<uint8_t>(table_class << 4 | number), 1};
    f.insert(f.end(), dht.begin(), dht.end());
    f.insert(f.end(), 15, 0);
    f.push_back(0);  // the one symbol: size 0 (DC), end of block (AC)
  }
  const Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0, 0x00, 0xFF, 0xD9};
  f.insert(f.end(), sos.begin(), sos.end());
  return f;
}

TEST_F(ImgTest, HandMadeFilesAtTheEdge) {
  struct Row {
    const char* what;
    Decoder decode;
    Bytes file;
    int result;
    Bytes pixels;  // the first pixel bytes expected; empty: not compared
    size_t messages;
  };
  const Bytes grey(8 * 8 * 3, 128);
  const Row rows[] = {
      {"PNG header of 13 bytes", pk_bit_decode_png, png_bytes(13), 1, {10, 20, 30}, 0},
      {"PNG header of 12 bytes", pk_bit_decode_png, png_bytes(12), 0, {}, 0},
      {"16-colour PCX, 2 bytes a line for 9 pixels", pk_bit_decode_pcx, pcx_bytes(1, 4, 9, 2, Bytes(8, 0x80)), 1,
       {0xF0, 0, 0, 0, 0xF0}, 0},
      {"16-colour PCX, 1 byte a line for 9 pixels", pk_bit_decode_pcx, pcx_bytes(1, 4, 9, 1, Bytes(4, 0x80)), 0, {}, 1},
      {"PCX code 0xC0: a run of nothing", pk_bit_decode_pcx, pcx_bytes(8, 1, 3, 4, {0xC0, 0x55, 1, 2, 3, 4}), 1,
       {1, 2, 3}, 0},
      {"TGA ending with a run", pk_bit_decode_tga, tga_rle_bytes({0x00, 1, 2, 3, 0x80, 4, 5, 6}), 1,
       {3, 2, 1, 6, 5, 4}, 0},
      {"TGA ending with raw pixels", pk_bit_decode_tga, tga_rle_bytes({0x01, 1, 2, 3, 4, 5, 6}), 1,
       {3, 2, 1, 6, 5, 4}, 0},
      {"JPEG scan with its DC table", pk_bit_decode_jpeg, jpeg_bytes(0), 1, grey, 0},
      {"JPEG scan naming an undefined DC table", pk_bit_decode_jpeg, jpeg_bytes(1), 0, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    boxes().clear();
    Loaded img;
    ASSERT_EQ(row.decode(&img.b, row.file.data(), row.file.size(), "edge", 0), row.result);
    EXPECT_EQ(boxes().size(), row.messages);
    if (!row.result) {
      EXPECT_EQ(img.b.pixels, nullptr);
      continue;
    }
    ASSERT_NE(img.b.pixels, nullptr);
    EXPECT_EQ(Bytes(img.b.pixels, img.b.pixels + row.pixels.size()), row.pixels);
  }
}

// With the memory manager reporting its errors, a refused file shows only
// its reader's own message, if any.
TEST_F(ImgTest, RefusalsStaySilentWhileMemoryReports) {
  pk_error_init(nullptr);
  pk_list_init(nullptr);
  PK_MEM_INIT init{1, 1 << 20};
  ASSERT_EQ(pk_mem_init(&init), 1);
  const Bytes png_signature = {137, 80, 78, 71, 13, 10, 26, 10};
  Bytes png_no_data = png_bytes(13);
  png_no_data.resize(8 + 12 + 13);  // the header chunk and nothing after it
  const struct {
    const char* name;
    Bytes bytes;
    bool message;
  } files[] = {
      {"a.png", {1, 2, 3}, false},
      {"b.png", png_signature, false},
      {"c.png", png_no_data, false},
      {"d.jpg", {0xFF, 0xD8, 0xFF, 0xD9}, false},
      {"e.jpg", jpeg_bytes(1), false},
      {"f.jpg", {1, 2}, false},
      {"g.pcx", Bytes(200, 0), true},
      {"h.tga", Bytes(40, 0), true},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    write_bytes(path(f.name), f.bytes);
    boxes().clear();
    Loaded img;
    EXPECT_EQ(pk_bit_load(&img.b, path(f.name).c_str(), PK_LOAD_PALETTE), 0);
    ASSERT_EQ(boxes().size(), f.message ? 1u : 0u);
    if (f.message) {
      EXPECT_NE(boxes()[0].find("not supported yet"), std::string::npos);
    }
  }
  Loaded missing;
  EXPECT_EQ(pk_bit_load(&missing.b, path("none.png").c_str(), 0), 0);
  boxes().clear();
  EXPECT_EQ(pk_mem_deinit(), 1);
  EXPECT_TRUE(boxes().empty());
}

// A TGA stored top to bottom reads the same as one stored bottom to top.
TEST_F(ImgTest, TgaTopDown) {
  need_convert();
  write_pam(path("src.pam"), test_picture(13, 7), false);
  ASSERT_EQ(run(std::string(CONVERT) + " " + path("src.pam") + " " + path("a.tga")), 0);
  Bytes file = read_bytes(path("a.tga"));
  ASSERT_EQ(file[17] & 0x20, 0);
  Bytes flipped(file.begin(), file.begin() + 18 + file[0]);
  flipped[17] |= 0x20;
  const size_t row = 13 * 3, start = 18 + file[0];
  for (int y = 6; y >= 0; --y) flipped.insert(flipped.end(), file.begin() + start + y * row, file.begin() + start + (y + 1) * row);
  Loaded a, b;
  ASSERT_EQ(pk_bit_load(&a.b, path("a.tga").c_str(), 0), 1);
  ASSERT_EQ(pk_bit_decode_tga(&b.b, flipped.data(), flipped.size(), "b", 0), 1);
  EXPECT_EQ(0, std::memcmp(a.b.pixels, b.b.pixels, row * 7));
}

}  // namespace

namespace {

// The generator's pictures read as ImageMagick reads them.
TEST_F(ImgTest, GeneratedPictures) {
  need_convert();
  const struct {
    const char* name;
    int width, height, bpp;
  } files[] = {{"gfx/splash.png", 640, 480, 24},
               {"gfx/samples/ball.png", 64, 64, 32},
               {"gfx/samples/ball.tga", 64, 48, 24},
               {"gfx/samples/ball.pcx", 63, 47, 24}};
  for (const auto& f : files) {
    const std::string file = std::string(PK_RUN_DIR) + "/" + f.name;
    Loaded img;
    ASSERT_EQ(pk_bit_load(&img.b, file.c_str(), 0), 1) << f.name;
    EXPECT_EQ(img.b.width, f.width) << f.name;
    EXPECT_EQ(img.b.height, f.height) << f.name;
    ASSERT_EQ(img.b.bpp, f.bpp) << f.name;
    EXPECT_EQ(max_diff(to_rgb(img.b, f.bpp == 32), im_decode(file, f.bpp == 32 ? "rgba" : "rgb", dir)), 0) << f.name;
  }
}

}  // namespace

namespace {

// Every filter in turn, row after row, on a noisy picture (so the Paeth
// predictor meets its ties), plain and interlaced by ImageMagick from it.
TEST_F(ImgTest, PngEveryFilterInTurn) {
  need_convert();
  const Picture src = test_picture(97, 41);
  picture::Canvas canvas(src.width, src.height);
  for (int y = 0; y < src.height; ++y)
    for (int x = 0; x < src.width; ++x) {
      const uint8_t* p = &src.rgba[(static_cast<size_t>(y) * src.width + x) * 4];
      canvas.blend(x, y, picture::rgb(p[0], p[1], p[2], p[3] / 255.0f), 1.0f);
    }
  for (bool alpha : {false, true}) {
    const std::string file = path(alpha ? "cycle_rgba.png" : "cycle_rgb.png");
    datagen::write_file(dir, alpha ? "cycle_rgba.png" : "cycle_rgb.png",
                        picture::png_encode(canvas, alpha, picture::PngFilters::cycle));
    Loaded img;
    ASSERT_EQ(pk_bit_load(&img.b, file.c_str(), 0), 1);
    EXPECT_EQ(max_diff(to_rgb(img.b, alpha), im_decode(file, alpha ? "rgba" : "rgb", dir)), 0) << file;
  }
}

// The three run rules of the PCX layouts: one plane of 8 bits drops what a
// run adds past the line; three planes carry a run across planes but not
// into the next row; four planes of 1 bit carry it into the next row.
TEST_F(ImgTest, PcxRunsAcrossLineEnds) {
  struct Case {
    int bits, planes, width, bpl;
    Bytes coded;
    Bytes pixels;  // expected, both rows
  };
  const Case cases[] = {
      {8, 1, 3, 4, {0xC6, 0x50, 1, 2, 3, 4}, {0x50, 0x50, 0x50, 1, 2, 3}},
      {8, 3, 2, 2, {0xC8, 0x50, 1, 2, 3, 4, 5, 6}, {0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 1, 3, 5, 2, 4, 6}},
      // 16 pixels a row, 2 bytes a plane: 12 bytes of 0xFF fill row 0 and the
      // first two planes of row 1.
      {1, 4, 16, 2, {0xCC, 0xFF, 0, 0, 0, 0}, Bytes(8, 0xFF)},
  };
  for (const Case& c : cases) {
    Bytes file(128, 0);
    file[0] = 10, file[1] = 5, file[2] = 1, file[3] = static_cast<uint8_t>(c.bits);
    file[8] = static_cast<uint8_t>(c.width - 1), file[10] = 1;
    file[65] = static_cast<uint8_t>(c.planes), file[66] = static_cast<uint8_t>(c.bpl);
    file.insert(file.end(), c.coded.begin(), c.coded.end());
    if (c.planes == 1) file.insert(file.end(), 769, 0);  // byte 12 and the palette
    Loaded img;
    ASSERT_EQ(pk_bit_decode_pcx(&img.b, file.data(), file.size(), "runs.pcx", 0), 1);
    Bytes expected = c.pixels;
    if (c.planes == 4) expected.insert(expected.end(), 8, 0x33);  // row 1: planes 0 and 1 set
    const size_t row = c.bits * c.planes == 4 ? (c.width + 1) / 2 : static_cast<size_t>(c.width) * c.planes;
    EXPECT_EQ(Bytes(img.b.pixels, img.b.pixels + 2 * row), expected) << c.bits << "x" << c.planes;
  }
}

}  // namespace
