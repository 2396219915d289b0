// Reading through the file layer: pack entries against the same bytes read
// with plain stdio, and INI reads from a long file.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_str.h"
#include "tools/lib/pack_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kBig = 16 << 20;
constexpr size_t kText = 1 << 20;

// One folder with a pack and loose copies of its files, the layer started on it.
struct Data {
  fs::path folder;
  std::string pack_name;
  PK_IO_INIT init{};
  Data() {
    folder = fs::temp_directory_path() / ("pkio-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::string big(kBig, '\0'), text, ini = "[Big]\r\n";
    for (size_t i = 0; i < kBig; ++i) big[i] = static_cast<char>(i * 131);
    while (text.size() < kText) text += "a line of text of a usual length, ending CR LF\r\n";
    for (int i = 0; i < 1000; ++i) ini += "key" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n";
    std::ofstream(folder / "big.bin", std::ios::binary) << big;
    std::ofstream(folder / "text.txt", std::ios::binary) << text;
    std::ofstream(folder / "big.ini", std::ios::binary) << ini;
    pack::write((folder / "resource.dat").string(),
                {{"BIG.BIN", big, ""}, {"TEXT.TXT", text, ""}, {"BIG.INI", ini, ""}}, 3);
    fs::current_path(folder);
    pk_error_init(nullptr);
    pk_list_init(nullptr);
    pk_str_init(nullptr);
    init = PK_IO_INIT{0, 0, "resource.dat", nullptr};
    pk_io_init(&init);
  }
  ~Data() {
    pk_io_deinit();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Data& data() {
  static Data d;
  return d;
}

void BM_EntryFread4K(benchmark::State& state) {
  data();
  char buf[4096];
  for (auto _ : state) {
    PK_IO_FILE* f = pk_io_fopen("big.bin", "rb");
    while (pk_io_fread(buf, 1, sizeof buf, f) == sizeof buf) benchmark::DoNotOptimize(buf);
    pk_io_fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBig);
}

void BM_StdioFread4K(benchmark::State& state) {
  data();
  char buf[4096];
  for (auto _ : state) {
    FILE* f = std::fopen((data().folder / "big.bin").c_str(), "rb");
    while (std::fread(buf, 1, sizeof buf, f) == sizeof buf) benchmark::DoNotOptimize(buf);
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kBig);
}

void BM_EntryFgetc(benchmark::State& state) {
  data();
  for (auto _ : state) {
    PK_IO_FILE* f = pk_io_fopen("text.txt", "rb");
    int c;
    while ((c = pk_io_fgetc(f)) >= 0) benchmark::DoNotOptimize(c);
    pk_io_fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kText);
}

void BM_StdioGetc(benchmark::State& state) {
  data();
  for (auto _ : state) {
    FILE* f = std::fopen((data().folder / "text.txt").c_str(), "rb");
    int c;
    while ((c = std::getc(f)) != EOF) benchmark::DoNotOptimize(c);
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kText);
}

void BM_EntryFgets(benchmark::State& state) {
  data();
  char line[1024];
  for (auto _ : state) {
    PK_IO_FILE* f = pk_io_fopen("text.txt", "rb");
    while (pk_io_fgets(line, sizeof line, f)) benchmark::DoNotOptimize(line);
    pk_io_fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kText);
}

void BM_StdioFgets(benchmark::State& state) {
  data();
  char line[1024];
  for (auto _ : state) {
    FILE* f = std::fopen((data().folder / "text.txt").c_str(), "rb");
    while (std::fgets(line, sizeof line, f)) benchmark::DoNotOptimize(line);
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kText);
}

// The last key of a 1000-line section, from the pack and from the loose copy.
void BM_IniLastKey(benchmark::State& state) {
  data();
  std::string keep = "big.ini";
  if (!state.range(0)) {
    keep = (data().folder / "big.ini").string();
    for (char& c : keep)
      if (c == '/') c = '\\';
  }
  char value[32];
  for (auto _ : state) {
    pk_io_ini_get_string("Big", "key999", value, sizeof value, keep.c_str());
    benchmark::DoNotOptimize(value);
  }
}

}  // namespace

BENCHMARK(BM_EntryFread4K);
BENCHMARK(BM_StdioFread4K);
BENCHMARK(BM_EntryFgetc);
BENCHMARK(BM_StdioGetc);
BENCHMARK(BM_EntryFgets);
BENCHMARK(BM_StdioFgets);
BENCHMARK(BM_IniLastKey)->Arg(1)->Arg(0);

BENCHMARK_MAIN();
