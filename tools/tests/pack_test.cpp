#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_str.h"
#include "tools/lib/pack_builder.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string windows_form(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// Opens a pack file through the file layer and reads entries back.
class PackReader : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("pkpack-" + std::to_string(getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    pk_error_init(nullptr);
    pk_list_init(nullptr);
    pk_str_init(nullptr);
  }
  void TearDown() override {
    if (open_) pk_io_deinit();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  int open(const fs::path& pack) {
    // The layer keeps the record's address after its end: both outlive the test.
    static std::string pack_name;
    static PK_IO_INIT init;
    pack_name = windows_form(pack.string());
    init = PK_IO_INIT{0, 0, pack_name.c_str(), nullptr};
    open_ = true;
    return pk_io_init(&init);
  }
  // The entry's bytes, or "(not an entry)".
  static std::string entry(const std::string& name) {
    PK_IO_FILE* f = pk_io_fopen(name.c_str(), "rb");
    if (!f) return "(not an entry)";
    std::string out = f->entry ? "" : "(not an entry)";
    char buf[4096];
    size_t n;
    while (f->entry && (n = pk_io_fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pk_io_fclose(f);
    return out;
  }
  fs::path folder;
  bool open_ = false;
};

TEST(PackBuilder, SameInputSamePackAndNothingInTheClear) {
  const std::vector<pack::Entry> entries = {{"DATA\\TEXTS.TXT", "[Application]\r\nTitle=Vermora\r\n", ""},
                                            {"GFX\\SPLASH.PNG", std::string(300, 'z'), "SPLASH.PNG"}};
  const std::string a = pack::build(entries, 11);
  EXPECT_EQ(a, pack::build(entries, 11));
  EXPECT_NE(a, pack::build(entries, 12));
  for (const char* clear : {"Title=Vermora", "DATA\\TEXTS.TXT", "SPLASH.PNG", "zzzz"})
    EXPECT_EQ(a.find(clear), std::string::npos) << clear;
  EXPECT_EQ(pack::pack_name("data/sub/texts.txt"), "DATA\\SUB\\TEXTS.TXT");
  EXPECT_THROW(pack::build({{"", "x", ""}}, 1), std::invalid_argument);
  EXPECT_THROW(pack::build({{std::string("A\0B", 3), "x", ""}}, 1), std::invalid_argument);
}

TEST_F(PackReader, EveryEntryReadsBackAsWritten) {
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes.push_back(static_cast<char>(i));
  std::vector<pack::Entry> entries = {{"EMPTY.DAT", "", ""},
                                      {"DATA\\ALL.BIN", all_bytes + all_bytes, "ALL8.BIN"},
                                      {"SND\\BIG.WAV", std::string(100000, '\x5a'), ""}};
  for (uint32_t seed : {1u, 2u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    pack::write((folder / "resource.dat").string(), entries, seed);
    ASSERT_EQ(open(folder / "resource.dat"), 1);
    for (const pack::Entry& e : entries) EXPECT_EQ(entry(e.name), e.bytes) << e.name;
    EXPECT_EQ(entry("all8.bin"), entries[1].bytes);
    pk_io_deinit();
    open_ = false;
  }
}

TEST_F(PackReader, CommandLineBuilderPacksAFolder) {
  fs::create_directories(folder / "in/data");
  fs::create_directories(folder / "in/level");
  std::ofstream(folder / "in/data/texts.txt", std::ios::binary) << "texts";
  std::ofstream(folder / "in/level/board.def", std::ios::binary) << "board";
  std::ofstream(folder / "in/highscor.dat", std::ios::binary) << "scores";
  std::ofstream(folder / "in/data/HighScor.dat", std::ios::binary) << "scores";
  const std::string tool = std::string(PK_BINARY_DIR) + "/pkpack";
  const fs::path out = folder / "resource.dat";
  ASSERT_EQ(std::system((tool + " --seed 5 " + out.string() + " " + (folder / "in").string()).c_str()), 0);
  ASSERT_EQ(open(out), 1);
  EXPECT_EQ(entry("data\\texts.txt"), "texts");
  EXPECT_EQ(entry("LEVEL\\BOARD.DEF"), "board");
  // The high-score table the game rewrites is never taken in.
  EXPECT_EQ(entry("highscor.dat"), "(not an entry)");
  EXPECT_EQ(entry("data\\highscor.dat"), "(not an entry)");
  EXPECT_NE(std::system((tool + " " + out.string()).c_str()), 0);  // usage
}

// The data set's pack holds every generated file of the data folders, as the
// loose copies beside it.
TEST_F(PackReader, GeneratedPackHoldsTheDataFolders) {
  const fs::path run = PK_RUN_DIR;
  ASSERT_TRUE(fs::exists(run / "resource.dat"));
  ASSERT_EQ(open(run / "resource.dat"), 1);
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(run)) {
    if (!e.is_regular_file()) continue;
    const fs::path rel = fs::relative(e.path(), run);
    if (!rel.has_parent_path()) continue;  // loose files of the folder itself
    EXPECT_EQ(entry(windows_form(rel.generic_string())), slurp(e.path())) << rel;
    ++files;
  }
  EXPECT_GT(files, 0);
  EXPECT_EQ(entry("default.ini"), "(not an entry)");  // read and copied as a plain file
}

}  // namespace
