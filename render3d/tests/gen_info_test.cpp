// error.txt, history.txt, the shared text buffer, the 8.3 tests and the
// tracked allocation of the gen_ library.
#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "render3d/gen_info.h"
#include "render3d/gen_mem.h"
#include "render3d/tests/gen_info_fixture.h"

using namespace gentest;

namespace {

using GenInfo = GenTest;

TEST_F(GenInfo, ErrorWritesOneFramedReportSaysSoOnStderrAndExitsWithOne) {
  // An old report of an earlier run is replaced, and a "%" in the text
  // stays as it is.
  put_log("error.txt", "old report\r\n");
  expect_fatal([] { gen_error("x %d %s", 5, "100% sure\nsecond line"); }, "x 5 100% sure\nsecond line");
}

struct FatalCase {
  const char* name;
  std::function<void()> work;
  const char* text;
};

TEST_F(GenInfo, FatalMessagesOfTheInfoAndMemoryModules) {
  const std::vector<FatalCase> cases = {
      {"assert", [] { gen_assert_failed("a!=b", "gen_x", 12); }, "assert failed (a!=b) in file gen_x line 12"},
      {"null name", [] { gen_test_if_filename_is_8_3(nullptr); }, "gen_test_if_filename_is_8_3: filename is NULL!!"},
      {"base of 9", [] { gen_test_if_filename_is_8_3("data\\abcdefghi.txt"); },
       "Filename data\\abcdefghi.txt is not 8.3 format -name 9 extension 3-"},
      {"extension of 4", [] { gen_test_if_filename_is_8_3("a.html"); },
       "Filename a.html is not 8.3 format -name 1 extension 4-"},
      {"leading dot", [] { gen_test_if_filename_is_8_3("gfx/.txt"); },
       "Filename gfx/.txt is not 8.3 format -name 0 extension 3-"},
      {"long folder", [] { gen_test_if_path_is_8_3("toolongname\\a.png"); },
       "Filename toolongname is not 8.3 format -name 11 extension 0-"},
      {"console before init", [] { gen_console_print("x"); },
       "assert failed (gen_console_inited) in file gen_info line 256"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_fatal(c.work, c.text);
  }
}

TEST_F(GenInfo, ErrorWithoutMemoryStillReportsAndDoesNotRecurse) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator ignores the address-space limit";
#else
  // The child may map little more memory: once the memory manager's heap
  // is full it cannot add a segment, so the report's text buffer cannot be
  // had either; the C library keeps the room to write the file.
  int code = in_child([] {
    gen_info_deinit();  // no text buffer left from an earlier test
    PK_MEM_INIT init = {0, 1 << 20};
    pk_mem_init(&init);
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    rlimit limit = {rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (512 << 10), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    while (pk_mem_malloc(4096)) {
    }
    while (pk_mem_malloc(16)) {
    }
    gen_mem_malloc("gen_t", 9, 64, "last block");
  }, host("stderr.txt"));
  // Exit code 1, not a stack overflow. The report is lost when the
  // C library has no room left to open the file (after OpenGL ran in this
  // process), as any report that cannot be written is.
  EXPECT_EQ(code, 1);
  if (std::filesystem::exists(log("error.txt"))) {
    EXPECT_EQ(get_log("error.txt"), report("gen_mem_malloc (gen_t 9): cant allocate enough memory for last block"));
  }
#endif
}

TEST_F(GenInfo, HistoryAppendsTextsAsTheyAreAndStartsEmptyEachRun) {
  put_log("history.txt", "from the last run\r\n");
  put_log("error.txt", "kept report");
  const std::string long_text(250, 'h');
  int code = in_child([&] {
    gen_info_deinit();  // the buffer starts at its first size
    gen_info_init();
    gen_history("gl info:\n");
    gen_history("vendor: %s\n", "Mesa");
    gen_history("%s", "50% done, %d stays\n");
    const int first = gen_info_buffer_size();
    gen_history("%s", long_text.c_str());
    gen_history("gen_wrap_init!!!");
    // The sizes go back through the exit code: 100 -> 200 -> 400.
    std::_Exit(first == 100 && gen_info_buffer_size() == 400 ? 0 : 1);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(get_log("history.txt"), "gl info:\r\nvendor: Mesa\r\n50% done, %d stays\r\n" + long_text + "gen_wrap_init!!!");
  // A run without a fatal error leaves the last report alone.
  EXPECT_EQ(get_log("error.txt"), "kept report");
}

TEST_F(GenInfo, HistoryThenErrorLeavesBothLogs) {
  expect_fatal(
      [] {
        gen_history("gl info:\n");
        gen_history("renderer: %s\n", "llvmpipe");
        gen_error("gen_gl_init_extension: failed to init %s", "glDrawArraysEXT");
      },
      "gen_gl_init_extension: failed to init glDrawArraysEXT");
  EXPECT_EQ(get_log("history.txt"), "gl info:\r\nrenderer: llvmpipe\r\n");
}

TEST_F(GenInfo, UnwritableHistoryIsFatal) {
  std::filesystem::remove_all(log("history.txt"));
  std::filesystem::create_directory(log("history.txt"));
  char folder[PK_IO_PATH_MAX];
  pk_io_get_write_dir("history.txt", folder, sizeof folder);
  expect_fatal([] { gen_history("x"); },
               std::string("gen_history: cant create or modify history file: ") + folder + "history.txt");
  std::filesystem::remove(log("history.txt"));
}

TEST_F(GenInfo, EightThreeNamesThatPass) {
  for (const char* name : {"data\\levels.txt", "GFX/A.PNG", "README", "a.b.c", "dir.ext\\abcdefgh.abc"})
    EXPECT_TRUE(gen_test_if_filename_is_8_3(name)) << name;
  // Components are tested from a copy: a literal path is fine.
  EXPECT_TRUE(gen_test_if_path_is_8_3("data\\gfx/font.png"));
}

// The memory manager runs in a child: its end writes statistics through
// whatever settings record an earlier test left with the file layer.
TEST_F(GenInfo, MessageBoxesAndHeapCheck) {
  EXPECT_EQ(gen_message("value %d", 3), IDOK);
  EXPECT_EQ(gen_mem_heap_check("heap"), IDOK);  // no heap running: the box
  ASSERT_EQ(boxes.count(), 2u);
  EXPECT_EQ(boxes[0].text, "value 3");
  EXPECT_EQ(boxes[0].caption, "Message");
  EXPECT_EQ(boxes[1].text, "heap");
  EXPECT_EQ(boxes[1].caption, "Heap Check Failed");
  EXPECT_EQ(in_child([] {
              PK_MEM_INIT init = {0, 1 << 20};
              pk_mem_init(&init);
              std::_Exit(gen_mem_heap_check("heap") == 2 ? 0 : 1);
            }),
            0);
}

TEST_F(GenInfo, TrackedBlocksAreLabelledAndGrowZeroFilled) {
  // Each failed check sets its bit of the child's exit code.
  int failed = in_child([] {
    PK_MEM_INIT init = {0, 1 << 20};
    pk_mem_init(&init);
    int bits = 0;
    auto* block = static_cast<uint8_t*>(gen_mem_malloc("gen_t", 1, 3, "three bytes"));
    if (std::strcmp(pk_mem_get_name(block), "three bytes") != 0) bits |= 1;
    std::memset(block, 0xAB, 3);
    int32_t count = 3;
    if (gen_mem_realloc("gen_t", 2, block, &count, 3, 1, "same") != block) bits |= 2;
    block = static_cast<uint8_t*>(gen_mem_realloc("gen_t", 3, block, &count, 5, 1, "grown"));
    if (count != 5) bits |= 4;
    if (std::vector<uint8_t>(block, block + 5) != std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 0, 0}) bits |= 8;
    if (std::strcmp(pk_mem_get_name(block), "three bytes") != 0) bits |= 16;
    gen_mem_free("gen_t", 4, block);
    std::_Exit(bits);
  });
  EXPECT_EQ(failed, 0);
}

TEST_F(GenInfo, ReallocThatCannotBeDoneIsFatal) {
  expect_fatal(
      [] {
        int32_t count = 1;
        static char one[1];
        gen_mem_realloc("gen_t", 5, one, &count, INT32_MAX, SIZE_MAX / 4, "table");
      },
      "gen_mem_realloc (gen_t 5): wrong size 2147483647 x 4611686018427387903 for table");
}

}  // namespace
