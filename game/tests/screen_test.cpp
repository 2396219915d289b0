// The program itself under an X server, in this process: it starts as a
// user starts it, a new game begins, the shell's own frames draw it (the
// display, the engine, the game tick), and a frame of the board with its
// floor, mushroom field, bug chain and player matches the reference kept
// beside this test. The test stands in for the timer only, handing each
// frame its ticks, and for the clock the seed comes from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "game/tests/program_run.h"
#include "render3d/tests/eng_reference.h"

namespace {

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
    g_run.shot = program::read_view_halved(g_run.width, g_run.height);
    g_run.shot_taken = true;
  }
  pk_dsp_display_update();
}

void counted_tick(void) {
  g_run.ticks++;
  Game_Tick();
}

TEST(GameScreen, NewGameThroughTheShellsFrameShowsTheBoard) {
  program::Run run;
  if (!run.start("pkscreen")) GTEST_SKIP() << "needs Xvfb";
  Layers.GetTickCount = []() -> DWORD { return 1; };
  Layers.PeekMessageA = drive_peek;
  Layers.pk_dsp_display_update = keep_present;
  Layers.Game_Tick = counted_tick;
  EXPECT_EQ(run.run(), 0);

  ASSERT_TRUE(g_run.shot_taken);
  EXPECT_EQ(g_run.width, 640);
  EXPECT_EQ(g_run.height, 480);
  EXPECT_GE(g_run.ticks, TICKS_BEFORE_SHOT);
  engtest::expect_reference_frame(g_run.shot, std::string(PK_SOURCE_DIR) + "/game/tests/game_ref/new_game.png");
}

}  // namespace
