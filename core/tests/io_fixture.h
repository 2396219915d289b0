// A file-layer test in a folder of its own: the folder is the current
// directory while the test runs, the application-data folder lies inside it,
// and every alert of the layer is captured with the report that raised it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_str.h"
#include "core/tests/test_folder.h"
#include "platform/pf_shell.h"
#include "platform/win_msgbox.h"
#include "tools/lib/pack_builder.h"

struct io_box {
  std::string text, caption;
  unsigned style;
  int module, code;  // the report globals when the box came up
};

class IoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    old_cwd_ = fs::current_path();
    dir = pk_test_enter_folder("pkio");
    unsetenv("U3_APP_DATA_PATH");
    setenv("XDG_DATA_HOME", (dir + "/appdata").c_str(), 1);
    pf_shell_set_mode(PF_SHELL_NORMAL);
    boxes().clear();
    pf_set_message_box_capture(&record);
    pk_error_debug = 0;
    pk_error_init(nullptr);
    pk_list_init(nullptr);
    pk_str_init(nullptr);
  }

  void TearDown() override {
    if (running_) pk_io_deinit();
    pf_set_message_box_capture(nullptr);
    pf_shell_set_mode(PF_SHELL_NORMAL);
    unsetenv("U3_APP_DATA_PATH");
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Starts the layer; the pack is a file name as the program gives it.
  int start(const char* pack_name = nullptr, int32_t report = 1, const char* settings = nullptr) {
    // The layer keeps the record's address after its end (the settings path
    // is read through it later), so the record outlives every test.
    static PK_IO_INIT init;
    init = PK_IO_INIT{report, 0, pack_name, settings};
    int r = pk_io_init(&init);
    running_ = true;
    // Learn the layer's module id from a report of its own.
    int keep_module = pk_error_module, keep_code = pk_error_code;
    size_t n = boxes().size();
    pk_io_get_flags(nullptr);
    io_id = pk_error_module;
    boxes().resize(n);
    pk_error_module = keep_module;
    pk_error_code = keep_code;
    return r;
  }
  void stop() {
    pk_io_deinit();
    running_ = false;
  }

  // Host path of a file in the test folder, and its name in the system's form.
  std::string host(const std::string& rel) const { return dir + "/" + rel; }
  std::string win(const std::string& rel) const {
    std::string s = host(rel);
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  }
  void put(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(host(rel)).parent_path());
    std::ofstream(host(rel), std::ios::binary) << bytes;
  }
  std::string get(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool has(const std::string& rel) const { return std::filesystem::exists(host(rel)); }
  void put_pack(const std::string& rel, const std::vector<pack::Entry>& entries, uint32_t seed = 7) const {
    put(rel, pack::build(entries, seed));
  }

  // Codes of the layer's alerts so far (each alert is followed by a
  // call-stack box, which is left out).
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const io_box& b : boxes())
      if (b.caption == "Alert" && b.module == io_id) out.push_back(b.code);
    return out;
  }
  static std::vector<io_box>& boxes() {
    static std::vector<io_box> all;
    return all;
  }
  void clear_boxes() { boxes().clear(); }

  std::string dir;
  int io_id = -1;

 private:
  static int record(const char* text, const char* caption, unsigned style) {
    boxes().push_back({text ? text : "", caption ? caption : "(none)", style, pk_error_module, pk_error_code});
    return IDOK;
  }
  std::filesystem::path old_cwd_;
  bool running_ = false;
};
