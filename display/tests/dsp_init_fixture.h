// A display start-up test in a folder of its own: the folder is the current
// directory, the per-user and runtime folders lie inside it, the file layer
// runs with a settings file there, and every message box is captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_str.h"
#include "core/tests/test_folder.h"
#include "display/pk_dsp.h"
#include "platform/win_msgbox.h"
#include "platform/win_user.h"

inline std::vector<std::string>& dsp_boxes() {
  static std::vector<std::string> boxes;
  return boxes;
}

class DspTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    old_cwd_ = fs::current_path();
    dir_ = pk_test_enter_folder("pkdsp");
    fs::create_directories(dir_ + "/appdata");
    fs::create_directories(dir_ + "/runtime");
    fs::permissions(dir_ + "/runtime", fs::perms::owner_all);
    setenv("XDG_DATA_HOME", (dir_ + "/appdata").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir_ + "/runtime").c_str(), 1);
    unsetenv("U3_APP_DATA_PATH");
    dsp_boxes().clear();
    pf_set_message_box_capture(&capture);
    pk_error_init(nullptr);
    pk_list_init(nullptr);
    pk_str_init(nullptr);
    io_init_ = PK_IO_INIT{0, 0, nullptr, "test.ini"};
    pk_io_init(&io_init_);
    pk_io_init_settings("test.ini", "Test");
    reset_state();
  }

  void TearDown() override {
    reset_state();
    pk_io_deinit();
    pf_set_message_box_capture(nullptr);
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  static void reset_state() {
    pk_bit_free(&pk_dsp_state.screen);
    pk_dsp_state = PK_DSP_STATE{};
    pk_dsp_state.saved_fullscreen = -1;
    pk_dsp_state.current_mode = pk_dsp_state.desktop_mode = -1;
    pk_dsp_state.windowed_mode = pk_dsp_state.fullscreen_mode = -1;
    pk_dsp_state.screen_depth = 8;
    pk_dsp_state.bytes_per_pixel = 1;
  }

  // Writes a file of the test folder; "\n" becomes CR LF.
  void put(const std::string& name, const std::string& text) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    std::ofstream(dir_ + "/" + name, std::ios::binary) << crlf;
  }
  // The settings file as the file layer names it, in Linux form.
  std::string settings_path() const {
    std::string path = pk_io_ini_get_path();
    for (char& c : path)
      if (c == '\\') c = '/';
    return path;
  }
  void put_settings(const std::string& text) {
    std::filesystem::path path = settings_path();
    std::filesystem::create_directories(path.parent_path());
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    std::ofstream(path, std::ios::binary) << crlf;
  }
  std::string read_settings() const {
    std::ifstream in(settings_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static int capture(const char* text, const char*, unsigned) {
    dsp_boxes().push_back(text);
    return IDOK;
  }

  std::string dir_;

 private:
  std::filesystem::path old_cwd_;
  PK_IO_INIT io_init_{};
};
