// F1 through the program itself, on an X server of its own: in each
// language the key opens that language's help page, whose frames (the first
// and one after it) match the reference kept beside this test; a continue
// key before the page's timeout leaves it open, F1 after it closes it, its
// picture's textures go and the game goes on. The test
// stands in for the timer (each frame gets its ticks) and the clock, and
// presses the keys through the platform's injected input.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/tests/program_run.h"
#include "platform/pf_input_inject.h"
#include "render3d/gen_wrap.h"
#include "render3d/tests/eng_reference.h"

namespace {

constexpr int TICKS_PER_FRAME = 5;
constexpr int MAX_FRAMES = 3000;

struct Language {
  int number;
  const char* abbreviation;
};
const Language k_languages[] = {{1, "EN"}, {2, "FR"}, {3, "ES"}, {4, "DE"}, {5, "IT"}, {6, "PT"}};

struct Script {
  DWORD clock = 1;
  int frames = 0;
  int step = 0;
  size_t language = 0;
  std::deque<std::pair<int, bool>> keys;  // scan code, down
  bool want_shot = false, want_later_shot = false;
  std::vector<std::vector<uint32_t>> shots;  // the help page of each language
  std::vector<std::vector<uint32_t>> later;  // the same page a few frames on
  uint32_t texture_bytes = 0;                // before the page opened
  std::vector<std::string> opened;           // the help file of each page
  std::vector<std::string> faults;
  bool done = false;
};
Script g;

void press(int code) {
  g.keys.push_back({code, true});
  g.keys.push_back({code, false});
}
void fault(const std::string& what) { g.faults.push_back(what + " (language " + std::to_string(g.language) + ")"); }

// One step of the script, on a pass with nothing else to do.
void next_step() {
  switch (g.step) {
    case 0:  // the game runs: a first start confirms its language first
      if (g.frames < 10) return;
      if (!Language_Chosen) {
        press(KEY_ENTER);
        return;
      }
      g.step = 1;
      return;
    case 1: {
      const Language& l = k_languages[g.language];
      PostMessageA(pk_dsp_state.main_window, WM_COMMAND, PK_DSP_CMD_LANGUAGE + l.number - 1, 0);
      g.step = 2;
      return;
    }
    case 2:
      if (Help_Screen.open) fault("open before F1");
      g.texture_bytes = gen_wrap_texture_bytes_current();
      press(KEY_F1);
      g.want_shot = true;
      g.step = 3;
      return;
    case 3:
      if (g.want_shot) {
        fault("F1 drew no help page");
        g.want_shot = false;
      }
      g.opened.push_back(Help_File);
      press(KEY_SPACE);
      g.want_later_shot = true;
      g.step = 4;
      return;
    case 4:
      if (!(Help_Screen.open & 1)) fault("closed before its timeout");
      if (g.want_later_shot) {
        fault("no frame after the first");
        g.want_later_shot = false;
      }
      g.clock += DWORD(Help_Screen.timeout);
      press(KEY_F1);
      g.step = 5;
      return;
    case 5:
      if (Help_Screen.open & 1) fault("F1 after the timeout did not close it");
      // The page's picture goes with it.
      if (gen_wrap_texture_bytes_current() != g.texture_bytes) fault("textures kept after closing");
      g.clock += DWORD(Help_Screen.timeout / 2);
      g.step = 1;
      if (++g.language == sizeof k_languages / sizeof k_languages[0]) g.done = true;
      return;
    default:
      return;
  }
}

BOOL drive_peek(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  if (PeekMessageA(msg, window, first, last, remove)) return TRUE;
  if (!Game_Running || !App_Active.load() || !Mode_Set.load() || Pending_Ticks.load() || Game_Shut_Down) return FALSE;
  if (g.done || ++g.frames > MAX_FRAMES) {
    if (!g.done) fault("the script never ended");
    g.done = true;
    PostMessageA(pk_dsp_state.main_window, WM_CLOSE, 0, 0);
    return FALSE;
  }
  if (!g.keys.empty()) {
    pf_inject_scan_code(g.keys.front().first, g.keys.front().second);
    g.keys.pop_front();
  } else {
    next_step();
  }
  Pending_Ticks = TICKS_PER_FRAME;
  return FALSE;
}

void keep_present(void) {
  if (g.want_shot && Help_Screen.open == HELP_PAINTED) {
    g.shots.push_back(program::read_view_halved(Screen_Bitmap.width, Screen_Bitmap.height));
    g.want_shot = false;
  } else if (g.want_later_shot && Help_Screen.open == HELP_PAINTED) {
    g.later.push_back(program::read_view_halved(Screen_Bitmap.width, Screen_Bitmap.height));
    g.want_later_shot = false;
  }
  pk_dsp_display_update();
}

TEST(HelpScreen, F1OpensAndClosesTheHelpPageOfEachLanguage) {
  program::Run run;
  if (!run.start("pkhelp")) GTEST_SKIP() << "needs Xvfb";
  g = Script{};
  Layers.GetTickCount = []() -> DWORD { return g.clock; };
  Layers.PeekMessageA = drive_peek;
  Layers.pk_dsp_display_update = keep_present;
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(g.faults, std::vector<std::string>{});
  const size_t count = sizeof k_languages / sizeof k_languages[0];
  ASSERT_EQ(g.shots.size(), count);
  ASSERT_EQ(g.later.size(), count);
  for (size_t i = 0; i < count; i++) {
    const std::string abbreviation = k_languages[i].abbreviation;
    SCOPED_TRACE(abbreviation);
    std::string lower;
    for (char c : abbreviation) lower += char(c - 'A' + 'a');
    EXPECT_EQ(g.opened[i], "data\\help_" + lower + ".txt");
    const std::string reference = std::string(PK_SOURCE_DIR) + "/game/tests/game_ref/help_" + lower + ".png";
    engtest::expect_reference_frame(g.shots[i], reference);
    // The first frame uploads the picture; those after it draw it as well.
    engtest::expect_reference_frame(g.later[i], reference);
  }
}

}  // namespace
