#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/pk_error.h"
#include "core/tests/box_capture.h"

namespace {

const char* const kTable[] = {"first message", "second message"};
const char kCallStack[] = "CallStack Disabled in this version";

class ErrorModule : public ::testing::Test {
 protected:
  void SetUp() override {
    pk_error_debug = 0;
    pk_error_init(nullptr);
  }
  void TearDown() override { pk_error_debug = 0; }
  box_capture boxes;
};

TEST_F(ErrorModule, IdsFollowRegistrationOrderUpToOneHundred) {
  const char* names[] = {"Linked List", "Memory", "String", "File I/O", "Font", "Input", "Player", "Sound"};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pk_error_register(names[i], kTable), i + 1);
  for (int i = 9; i < PK_ERROR_MAX_MODULES; ++i) ASSERT_EQ(pk_error_register("m", kTable), i);
  EXPECT_EQ(pk_error_register("one too many", kTable), -1);
  EXPECT_EQ(pk_error_code, PK_ERROR_MSG_TOO_MANY_MODULES);
  EXPECT_EQ(boxes.count(), 0u);  // the error module's flag is clear

  // The registry is unchanged: the last module still reports under its own name.
  pk_error_report_always(99, 1);
  EXPECT_EQ(boxes[0].text, "In module m \n\n second message\n\n");
  // pk_error_init starts the registry afresh.
  pk_error_init(nullptr);
  EXPECT_EQ(pk_error_register("again", kTable), 1);
}

TEST_F(ErrorModule, LongNameIsCutToFortyCharactersAndStillRegistered) {
  const std::string forty(40, 'n');
  struct {
    int32_t flag;
    size_t boxes;
  } rows[] = {{0, 0}, {1, 2}};
  for (const auto& row : rows) {
    PK_ERROR_INIT init{row.flag};
    pk_error_init(&init);
    boxes.clear();
    EXPECT_EQ(pk_error_register((forty + "x").c_str(), kTable), 1);
    EXPECT_EQ(pk_error_code, PK_ERROR_MSG_NAME_TOO_LONG);
    ASSERT_EQ(boxes.count(), row.boxes);
    boxes.clear();
    pk_error_report_always(1, 0);
    EXPECT_EQ(boxes[0].text, "In module " + forty + " \n\n first message\n\n");
  }
}

TEST_F(ErrorModule, ReportRuleShowsOnlyWithFlagOrDebug) {
  PK_ERROR_INIT clear{0}, set{1};
  struct {
    const PK_ERROR_INIT* record;
    int32_t debug;
    size_t boxes;
  } rows[] = {{nullptr, 0, 0}, {&clear, 0, 0}, {&set, 0, 2},
              {nullptr, 1, 2}, {&clear, 1, 2}, {&set, 1, 2}};
  int id = pk_error_register("Mod", kTable);
  int code = 0;
  for (const auto& row : rows) {
    boxes.clear();
    pk_error_module = -5;
    pk_error_debug = row.debug;
    pk_error_report(row.record, id, code);
    EXPECT_EQ(pk_error_module, id);
    EXPECT_EQ(pk_error_code, code);
    EXPECT_EQ(boxes.count(), row.boxes) << "debug " << row.debug;
    code ^= 1;
  }
}

TEST_F(ErrorModule, AlertTextsAndTheCallStackBox) {
  int id = pk_error_register("Mod", kTable);
  pk_error_set_text("detail %d", 7);
  pk_error_report_always(id, 1);
  ASSERT_EQ(boxes.count(), 2u);
  EXPECT_EQ(boxes[0].text, "In module Mod \n\n second message\n\ndetail 7");
  EXPECT_EQ(boxes[0].caption, "Alert");
  EXPECT_EQ(boxes[0].style & 0xFFu, 48u);
  EXPECT_EQ(boxes[1].text, kCallStack);
  EXPECT_EQ(boxes[1].caption, "");
  EXPECT_EQ(boxes[1].style & 0xFFu, 0u);
  EXPECT_EQ(pk_error_text[0], 0);

  // The file-and-line text stays for every later alert.
  pk_error_set_file_line("src.cpp", 42);
  for (int round = 0; round < 2; ++round) {
    boxes.clear();
    pk_error_report_always(id, 0);
    EXPECT_EQ(boxes[0].text, "In module Mod \n\n first message\n\n\n\n(File: src.cpp, Line: 42)");
  }
  EXPECT_STREQ(pk_error_file_line, "(File: src.cpp, Line: 42)");
}

TEST_F(ErrorModule, OverlongTextsAreCut) {
  int id = pk_error_register("Mod", kTable);
  pk_error_set_text("%s", std::string(600, 'd').c_str());
  EXPECT_EQ(std::strlen(pk_error_text), 511u);
  pk_error_report_always(id, 0);
  EXPECT_EQ(boxes[0].text.size(), 511u);
  EXPECT_EQ(boxes[0].text.rfind("In module Mod \n\n first message\n\nddd", 0), 0u);

  pk_error_set_file_line(std::string(400, 'f').c_str(), 1);
  EXPECT_EQ(std::strlen(pk_error_file_line), 255u);
}

TEST_F(ErrorModule, UnknownModuleOrCodeShowsUnknown) {
  pk_error_register("Mod", kTable);
  struct {
    int module, code;
    const char* text;
  } rows[] = {{-1, 0, "In module (unknown) \n\n (unknown)\n\n"},
              {1, 2, "In module Mod \n\n (unknown)\n\n"},
              {1, -1, "In module Mod \n\n (unknown)\n\n"},
              {50, 0, "In module (unknown) \n\n (unknown)\n\n"}};
  for (const auto& row : rows) {
    boxes.clear();
    pk_error_report_always(row.module, row.code);
    EXPECT_EQ(boxes[0].text, row.text);
  }
  EXPECT_EQ(pk_error_register(nullptr, kTable), -1);
  EXPECT_EQ(pk_error_register("t", nullptr, 0), -1);
}

TEST_F(ErrorModule, PlainAlertLeavesTheDetailAlone) {
  pk_error_set_text("kept");
  pk_error("Warning, did not add with pk_malloc()", 5);
  ASSERT_EQ(boxes.count(), 2u);
  EXPECT_EQ(boxes[0].text, "Warning, did not add with pk_malloc()");
  EXPECT_EQ(boxes[0].caption, "Alert");
  EXPECT_EQ(boxes[0].style & 0xFFu, 48u);
  EXPECT_EQ(boxes[1].text, kCallStack);
  EXPECT_STREQ(pk_error_text, "kept");
  EXPECT_STREQ(pk_error_call_stack("any", "file", 1), kCallStack);
}

TEST_F(ErrorModule, SignalHandlerCaptions) {
  struct {
    int signal_number;
    const char* caption;
  } rows[] = {{SIGILL, "Illegal operation"}, {SIGFPE, "Division by zero"},
              {SIGSEGV, "Memory Access Violation"}, {SIGINT, nullptr}};
  for (const auto& row : rows) {
    boxes.clear();
    pk_error_signal_handler(row.signal_number);
    if (!row.caption) {
      EXPECT_EQ(boxes.count(), 0u);
      continue;
    }
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes[0].caption, row.caption);
    EXPECT_EQ(boxes[0].text, kCallStack);
    EXPECT_EQ(boxes[0].style & 0xFFu, 0u);
  }
}

TEST_F(ErrorModule, StartDeletesWarningTxtOnlyWithItsFlag) {
  namespace fs = std::filesystem;
  const fs::path old_cwd = fs::current_path();
  const fs::path dir = fs::path(PK_BINARY_DIR) / "tmp-error" / "warning";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
  for (int32_t flag : {0, 1}) {
    std::ofstream("Warning.txt") << "Alert: old\r\n";
    PK_ERROR_INIT init{flag};
    pk_error_init(&init);
    EXPECT_EQ(fs::exists("Warning.txt"), flag == 0);
  }
  fs::current_path(old_cwd);
  fs::remove_all(dir);
}

// In a child process: the handler reports once, is not installed again, and
// the signal then ends the process by its default action.
void raise_twice(int signal_number) {
  pf_set_message_box_capture(nullptr);
  pk_error_init(nullptr);
  std::raise(signal_number);
  std::raise(signal_number);
  std::_Exit(0);
}

__attribute__((no_sanitize("undefined", "address"))) void write_through_null() {
  pf_set_message_box_capture(nullptr);
  pk_error_init(nullptr);
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
  std::_Exit(0);
}

TEST(ErrorSignalDeathTest, OneReportThenTheDefaultAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct {
    int signal_number;
    const char* report;
  } rows[] = {{SIGILL, "^\\[Illegal operation\\] CallStack Disabled in this version\n$"},
              {SIGFPE, "^\\[Division by zero\\] CallStack Disabled in this version\n$"},
              {SIGSEGV, "^\\[Memory Access Violation\\] CallStack Disabled in this version\n$"}};
  for (const auto& row : rows) {
    EXPECT_EXIT(raise_twice(row.signal_number), ::testing::KilledBySignal(row.signal_number), row.report);
  }
  EXPECT_EXIT(write_through_null(), ::testing::KilledBySignal(SIGSEGV), rows[2].report);
}

}  // namespace
