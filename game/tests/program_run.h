// The program itself run in this process on an X server of its own: the
// user's folders in a scratch home, the generator's data folder as the
// current one, and a read-back of the game's frame.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "game/game.h"
#include "platform/tests/private_display.h"
#include "render3d/gen_bit.h"
#include "render3d/tests/gen_wrap_fixture.h"

namespace program {

// The game's viewport of the back buffer, each 2 x 2 block of it one pixel
// of the reference size (gltest::W x H, 0xAABBGGRR rows from the top).
inline std::vector<uint32_t> read_view_halved(int width, int height) {
  gen_bit_flush_lists();
  glFinish();
  GLint view[4];
  glGetIntegerv(GL_VIEWPORT, view);
  EXPECT_EQ(view[2], width);
  EXPECT_EQ(view[3], height);
  std::vector<uint32_t> gl(size_t(width) * height);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(view[0], view[1], width, height, GL_RGBA, GL_UNSIGNED_BYTE, gl.data());
  std::vector<uint32_t> out(size_t(gltest::W) * gltest::H, 0xFF000000u);
  for (int y = 0; y < gltest::H && 2 * y + 1 < height; y++) {
    for (int x = 0; x < gltest::W && 2 * x + 1 < width; x++) {
      uint32_t sum[3] = {};
      for (int k = 0; k < 4; k++) {
        const uint32_t p = gl[size_t(height - 1 - (2 * y + k / 2)) * width + 2 * x + k % 2];
        for (int c = 0; c < 3; c++) sum[c] += p >> (8 * c) & 255;
      }
      out[size_t(y) * gltest::W + x] = 0xFF000000u | (sum[2] / 4) << 16 | (sum[1] / 4) << 8 | sum[0] / 4;
    }
  }
  return out;
}

// Environment variables set for the run and put back after it.
class Scoped_Env {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    setenv(name, value.c_str(), 1);
  }
  ~Scoped_Env() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A run of WinMain: an X server of its own (so that no other test's window
// takes the focus, and with it the game's activity), a scratch home, the
// data folder as the current one, the shell's records put back after it.
// The test stands in for the timer (it hands out the ticks); set the other
// layers before run().
class Run {
 public:
  // False when there is no Xvfb or it does not start.
  bool start(const char* tag) {
    if (!PrivateDisplay::available() || display_.name().empty()) return false;
    display_.use();
    home_ = (std::filesystem::temp_directory_path() / (std::string(tag) + "-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_ + "/runtime");
    std::filesystem::permissions(home_ + "/runtime", std::filesystem::perms::owner_all);
    env_.set("DISPLAY", display_.name());
    env_.set("HOME", home_);
    env_.set("XDG_DATA_HOME", home_ + "/data");
    env_.set("XDG_CONFIG_HOME", home_ + "/config");
    env_.set("XDG_RUNTIME_DIR", home_ + "/runtime");
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(PK_RUN_DIR);
    Layers = Real_Layers;
    Layers.pk_dsp_timer_init = [](LPTIMECALLBACK, UINT) -> UINT { return 1; };
    Layers.pk_dsp_timer_deinit = [](UINT* id) { *id = 0; };
    return true;
  }
  // WinMain's exit code.
  int run() {
    char command_line[] = "";
    const PK_DSP_INIT dsp_init = Dsp_Init;
    const PK_DSP_OPEN dsp_open = Dsp_Open;
    const int code = WinMain(nullptr, nullptr, command_line, 1);
    Layers = Real_Layers;
    Dsp_Init = dsp_init;
    Dsp_Open = dsp_open;
    return code;
  }
  ~Run() {
    Layers = Real_Layers;
    if (!cwd_.empty()) std::filesystem::current_path(cwd_);
    std::error_code ec;
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }

 private:
  PrivateDisplay display_;
  Scoped_Env env_;
  std::string home_;
  std::filesystem::path cwd_;
};

}  // namespace program
