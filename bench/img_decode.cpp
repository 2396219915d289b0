// Decoding speed of the PNG and JPEG readers beside libpng and libjpeg-turbo
// on the same 1024 x 1024 files, in the same run. Our readers allocate
// through the memory manager, started as the game starts it; each peer
// allocates its picture for every decode as ours does.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include "core/pk_error.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "display/pk_img.h"
#include "tools/lib/picture.h"

namespace {

constexpr int SIDE = 1024;

// A shaded picture with texture, so the filters and the entropy coder have
// real work.
const picture::Canvas& source() {
  static const picture::Canvas canvas = [] {
    picture::Canvas c(SIDE, SIDE);
    c.vertical_gradient(picture::rgb(20, 30, 90), picture::rgb(230, 160, 70));
    for (int i = 0; i < 12; ++i)
      c.sphere(80.0f + (i % 4) * 260, 120.0f + (i / 4) * 330, 90.0f + (i * 37) % 50,
               picture::rgb(60 + i * 15, 200 - i * 10, 90 + i * 12, i % 3 ? 1.0f : 0.6f));
    for (int y = 0; y < SIDE; y += 16) c.line(0, static_cast<float>(y), SIDE, y + 200.0f, 3, picture::rgb(255, 255, 255, 0.3f));
    return c;
  }();
  return canvas;
}

const std::string& png_file(bool alpha) {
  static const std::string rgb = picture::png_encode(source(), false, picture::PngFilters::cycle);
  static const std::string rgba = picture::png_encode(source(), true, picture::PngFilters::cycle);
  return alpha ? rgba : rgb;
}

// Baseline 4:2:0 at quality 85, made by libjpeg.
const std::vector<uint8_t>& jpeg_file() {
  static const std::vector<uint8_t> file = [] {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = SIDE;
    c.image_height = SIDE;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    const std::vector<uint8_t> px = source().rgb8();
    while (c.next_scanline < c.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(&px[c.next_scanline * SIDE * 3]);
      jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return bytes;
  }();
  return file;
}

void BM_PngOurs(benchmark::State& state) {
  const std::string& f = png_file(state.range(0));
  for (auto _ : state) {
    PK_BITMAP b;
    if (!pk_bit_decode_png(&b, reinterpret_cast<const uint8_t*>(f.data()), f.size(), "bench", 0)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(b.pixels);
    pk_bit_free(&b);
  }
  state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}

void BM_PngLibpng(benchmark::State& state) {
  const std::string& f = png_file(state.range(0));
  for (auto _ : state) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, f.data(), f.size());
    image.format = state.range(0) ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    void* out = std::malloc(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out, 0, nullptr)) state.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}

void BM_JpegOurs(benchmark::State& state) {
  const std::vector<uint8_t>& f = jpeg_file();
  for (auto _ : state) {
    PK_BITMAP b;
    if (!pk_bit_decode_jpeg(&b, f.data(), f.size(), "bench", 0)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(b.pixels);
    pk_bit_free(&b);
  }
  state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}

// libjpeg-turbo with its integer transform and plain replication of the
// chroma, the nearest to what our decoder does; range(0) 1 uses the fast
// integer transform.
void BM_JpegLibjpeg(benchmark::State& state) {
  const std::vector<uint8_t>& f = jpeg_file();
  for (auto _ : state) {
    uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(SIDE) * SIDE * 3));
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, f.data(), f.size());
    jpeg_read_header(&d, TRUE);
    d.dct_method = state.range(0) ? JDCT_IFAST : JDCT_ISLOW;
    d.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
      JSAMPROW row = out + d.output_scanline * SIDE * 3;
      jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}

}  // namespace

BENCHMARK(BM_PngOurs)->Arg(0)->Arg(1)->ArgName("rgba")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLibpng)->Arg(0)->Arg(1)->ArgName("rgba")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLibjpeg)->Arg(0)->Arg(1)->ArgName("ifast")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  pk_error_init(nullptr);
  pk_list_init(nullptr);
  static PK_MEM_INIT memory{0, 32 << 20};  // the game's first segment
  pk_mem_init(&memory);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  pk_mem_deinit();
  return 0;
}
