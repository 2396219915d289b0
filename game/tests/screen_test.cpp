// The program itself under an X server, in this process: it starts as a
// user starts it, a new game begins, the shell's own frames draw it (the
// display, the engine, the game tick), and a frame of the board with its
// floor, mushroom field, bug chain and player matches the reference kept
// beside this test. The test stands in for the timer only, handing each
// frame its ticks, and for the clock the seed comes from.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "game/game.h"
#include "render3d/gen_bit.h"
#include "render3d/gen_wrap.h"
#include "render3d/tests/eng_reference.h"

namespace {

namespace fs = std::filesystem;

constexpr int TICKS_PER_FRAME = 5;
// Past the intro (82 ticks) and the field's growing in (25 units of 0.3),
// until the wave's chain has wound its own way down into the rows the
// camera sees.
constexpr int TICKS_BEFORE_SHOT = 2200;

struct Run {
  int frames = 0;
  int ticks = 0;
  bool shot_taken = false;
  std::vector<uint32_t> shot;  // gltest::W x H, rows from the top
  int width = 0, height = 0;
};
Run g_run;

// The game's viewport of the back buffer, each 2 x 2 block of it one pixel
// of the reference size.
std::vector<uint32_t> read_view_halved(int width, int height) {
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

// Each pass with nothing to do hands the next frame its ticks; once the
// game has run long enough, the next present is kept and the window asked
// to close.
BOOL drive_peek(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  if (PeekMessageA(msg, window, first, last, remove)) return TRUE;
  if (!Game_Running || !App_Active.load() || !Mode_Set.load() || Pending_Ticks.load()) return FALSE;
  if (g_run.shot_taken) {
    if (!Game_Shut_Down) PostMessageA(pk_dsp_state.main_window, WM_CLOSE, 0, 0);
    return FALSE;
  }
  if (g_run.frames > 2000) {
    ADD_FAILURE() << "the game never got far enough";
    PostMessageA(pk_dsp_state.main_window, WM_CLOSE, 0, 0);
    g_run.shot_taken = true;
    return FALSE;
  }
  Pending_Ticks = g_run.ticks >= TICKS_BEFORE_SHOT ? 1 : TICKS_PER_FRAME;
  return FALSE;
}

void keep_present(void) {
  g_run.frames++;
  if (g_run.ticks >= TICKS_BEFORE_SHOT && !g_run.shot_taken) {
    g_run.width = Screen_Bitmap.width;
    g_run.height = Screen_Bitmap.height;
    g_run.shot = read_view_halved(g_run.width, g_run.height);
    g_run.shot_taken = true;
  }
  pk_dsp_display_update();
}

void counted_tick(void) {
  g_run.ticks++;
  Game_Tick();
}

// Environment variables set for the test and put back after it.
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

// An X server of the test's own, so that no other test's window takes the
// focus (and with it the game's activity) while the game runs.
class Own_X_Server {
 public:
  bool start(Scoped_Env& env) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, 1);
      dup2(quiet, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it is ready.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    env.set("DISPLAY", ":" + number);
    return true;
  }
  ~Own_X_Server() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

TEST(GameScreen, NewGameThroughTheShellsFrameShowsTheBoard) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs Xvfb";
  Scoped_Env env;
  Own_X_Server x_server;
  ASSERT_TRUE(x_server.start(env));
  const fs::path cwd = fs::current_path();
  const std::string home = (fs::temp_directory_path() / ("pkscreen-" + std::to_string(::getpid()))).string();
  fs::remove_all(home);
  fs::create_directories(home + "/runtime");
  fs::permissions(home + "/runtime", fs::perms::owner_all);
  env.set("HOME", home);
  env.set("XDG_DATA_HOME", home + "/data");
  env.set("XDG_CONFIG_HOME", home + "/config");
  env.set("XDG_RUNTIME_DIR", home + "/runtime");
  fs::current_path(PK_RUN_DIR);

  Layers = Real_Layers;
  Layers.pk_dsp_timer_init = [](LPTIMECALLBACK, UINT) -> UINT { return 1; };
  Layers.pk_dsp_timer_deinit = [](UINT* id) { *id = 0; };
  Layers.GetTickCount = []() -> DWORD { return 1; };
  Layers.PeekMessageA = drive_peek;
  Layers.pk_dsp_display_update = keep_present;
  Layers.Game_Tick = counted_tick;
  char command_line[] = "";
  const PK_DSP_INIT dsp_init = Dsp_Init;
  const PK_DSP_OPEN dsp_open = Dsp_Open;
  EXPECT_EQ(WinMain(nullptr, nullptr, command_line, 1), 0);
  Layers = Real_Layers;
  Dsp_Init = dsp_init;
  Dsp_Open = dsp_open;
  fs::current_path(cwd);

  ASSERT_TRUE(g_run.shot_taken);
  EXPECT_EQ(g_run.width, 640);
  EXPECT_EQ(g_run.height, 480);
  EXPECT_GE(g_run.ticks, TICKS_BEFORE_SHOT);
  engtest::expect_reference_frame(g_run.shot, std::string(PK_SOURCE_DIR) + "/game/tests/game_ref/new_game.png");
  std::error_code ec;
  fs::remove_all(home, ec);
}

}  // namespace
