// The game shell with every layer replaced by a recording stand-in: the
// start-up and shutdown orders, the main loop's passes, the tick accounting,
// the key array, the window hook and the samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "game/game.h"

namespace {

// Runs the game shell's real code on fakes and checks the calls it makes. The shell reaches its
// layers through the function table Layers, which the Shell fixture fills with fakes before a test
// and sets back to Real_Layers after it. A fake writes its name into g_log and answers from
// g_results, so a test sets results and shell globals, calls one shell function and compares the
// log with the expected order. g_log, g_results, g_queue and the key sets are shared by all tests,
// so SetUp has to empty them.
std::vector<std::string> g_log;
std::map<std::string, intptr_t> g_results;  // results other than the default

// Consecutive calls of the same entry are logged once, as "name*count".
void log_call(const std::string& name) {
  // Merging keeps long runs readable and lets a test check a count: three ticks in a row give
  // "Game_Tick", then "Game_Tick*2", then "Game_Tick*3". Another call in between starts a new
  // entry, so the order stays exact.
  if (!g_log.empty()) {
    std::string& last = g_log.back();
    // Cuts off a count added earlier. Without a '*', find gives npos and substr keeps the whole
    // name.
    std::string base = last.substr(0, last.find('*'));
    if (base == name) {
      size_t star = last.find('*');
      int count = star == std::string::npos ? 1 : std::stoi(last.substr(star + 1));
      last = name + "*" + std::to_string(count + 1);
      return;
    }
  }
  g_log.push_back(name);
}

// A stand-in's result: the one the test set, else success (1) or null.
template <typename T>
T result_of(const char* name) {
  // Results are kept as intptr_t so that one map serves integers and handles alike. A pointer
  // result defaults to null, which for FindWindowA means that no other instance runs. An integer
  // defaults to 1, so a start goes through unless a test sets 0.
  auto it = g_results.find(name);
  if constexpr (std::is_void_v<T>) {
    return;
  } else if constexpr (std::is_pointer_v<T>) {
    return it == g_results.end() ? nullptr : reinterpret_cast<T>(it->second);
  } else {
    return static_cast<T>(it == g_results.end() ? 1 : it->second);
  }
}

// Makes one fake for each entry of GAME_LAYER_CALLS, with the entry's own signature. The logged
// text is the entry's name, so a renamed entry also changes the strings the tests expect.
#define FAKE(name, ret, params)   \
  ret fake_##name params {        \
    log_call(#name);              \
    return result_of<ret>(#name); \
  }
GAME_LAYER_CALLS(FAKE)
#undef FAKE

// Stand-ins that need their arguments.
std::vector<MSG> g_queue;  // what PeekMessageA hands out; then WM_QUIT 7
BOOL peek(MSG* msg, HWND, UINT, UINT, UINT) {
  log_call("PeekMessageA");
  // An empty queue answers WM_QUIT, so a WinMain under test leaves its loop instead of running
  // forever. The code 7 differs from the default result 1 and from 0, so a test can tell that it
  // came from this message.
  if (g_queue.empty()) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = 7;
    return TRUE;
  }
  *msg = g_queue.front();
  g_queue.erase(g_queue.begin());
  return TRUE;
}
// Finds no message and leaves msg untouched, for passes that must go on without one or without
// quitting.
BOOL peek_nothing(MSG*, HWND, UINT, UINT, UINT) {
  log_call("PeekMessageA");
  return FALSE;
}
// Logs the length too, so a test can tell the 250 ms sleep from another one.
void sleep_ms(DWORD ms) { log_call("Sleep(" + std::to_string(ms) + ")"); }
// Zeroes the id through the pointer, which a generated fake would not do. The shutdown test
// expects Timer_Id to be 0 afterwards.
void timer_deinit(UINT* id) {
  log_call("pk_dsp_timer_deinit");
  *id = 0;
}
// Logs section and key, as in "ini[Application]Title", because reads logged under the bare
// function name would merge into one counted entry. The caller's buffer is not written.
int ini_string(const char* section, const char* key, char*, int, const char*) {
  log_call(std::string("ini[") + section + "]" + key);
  return 1;
}
// Logs the message number in decimal: WM_CLOSE appears as 16 and WM_LBUTTONDOWN as 513.
BOOL post(HWND, UINT message, WPARAM, LPARAM) {
  log_call("PostMessageA(" + std::to_string(message) + ")");
  return TRUE;
}
INT_PTR dialog(HINSTANCE, LPCSTR name, HWND, DLGPROC, LPARAM) {
  log_call(std::string("DialogBoxParamA(") + name + ")");
  return 1;
}
// Logs the sound pointer as a number. The tests store small integers as handles, which are never
// dereferenced here.
int play(PK_SOUND* sound, int loop) {
  log_call("pk_snd_play(" + std::to_string(reinterpret_cast<intptr_t>(sound)) + "," +
           std::to_string(loop) + ")");
  return 1;
}
// Returns 42, a value no other fake gives by default, so a test can see that the window hook
// returns the display layer's result.
LRESULT display_proc(HWND, UINT, WPARAM, LPARAM) {
  log_call("pk_dsp_wnd_proc");
  return 42;
}

// Keys held and keys let go this frame.
std::set<int> g_down, g_released;
// The control number the input layer reports as pressed first; 0 stands for none.
int first_control = 0;
// Answers 0x80 for a held key, while the key slots are expected to hold 1, so Fill_Keys may not
// copy the value as it is.
int is_down(int code) { return g_down.count(code) ? 0x80 : 0; }
int released(int code) { return g_released.count(code) ? 1 : 0; }
int get_first_control() { return first_control; }

// The initialiser is positional: the fakes land in the right fields because they are listed from
// the same GAME_LAYER_CALLS as their definitions.
const GAME_LAYERS k_fakes = {
#define FAKE_ENTRY(name, ret, params) &fake_##name,
    GAME_LAYER_CALLS(FAKE_ENTRY)
#undef FAKE_ENTRY
};

}  // namespace

// Gives each test a table of fakes and a known set of shell globals. The tests change both freely,
// and some leave the game shut down, so the values are set afresh here rather than relied on from
// the test before.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole table goes first; copied later, it would wipe out the special fakes set below.
    Layers = k_fakes;
    Layers.PeekMessageA = peek;
    Layers.Sleep = sleep_ms;
    Layers.pk_dsp_timer_deinit = timer_deinit;
    Layers.pk_io_ini_get_string = ini_string;
    Layers.PostMessageA = post;
    Layers.DialogBoxParamA = dialog;
    Layers.pk_snd_play = play;
    Layers.pk_dsp_wnd_proc = display_proc;
    Layers.pk_inp_is_down = is_down;
    Layers.pk_inp_released = released;
    Layers.pk_inp_get_first_control = get_first_control;
    // The generated fake would answer 1 and so report swapped mouse buttons.
    Layers.pk_inp_get_mouse_swap = [] { return 0; };
    g_log.clear();
    g_results.clear();
    g_queue.clear();
    g_down.clear();
    g_released.clear();
    first_control = 0;
    Pending_Ticks = 0;
    Game_Running = 0;
    // The shutdown tests leave Game_Alive at 0, and the main loop runs no frame in that state.
    Game_Alive = 1;
    Game_Shut_Down = 0;
    App_Active = 0;
    Mode_Set = 0;
    Language_Chosen = 1;
    Frame_Ticks = 0;
    Paused = Menu_Open = Picture_Timer = Game_Over_Countdown = Demo_Playback = 0;
    Help_Screen = HELP_SCREEN{};
    Sound_Effects = 1;
    Invulnerable = 0;
    std::memset(keys_, 0, sizeof(keys_));
    mapa_teclado = keys_;
    Keys_Ready = 1;
    std::memset(&Player_Input, 0, sizeof(Player_Input));
    for (PK_SOUND*& s : Sample_Table) s = nullptr;
  }
  void TearDown() override {
    Layers = Real_Layers;
    // keys_ belongs to the fixture object, which GoogleTest destroys after each test, so the
    // global pointer must not outlive it.
    mapa_teclado = nullptr;
    Keys_Ready = 0;
  }
  // Gives the count of the first Game_Tick entry, or 0 when there is none. "Game_Tick*20" gives
  // 20: the prefix with its '*' is 10 characters long, so the number starts at index 10. Ticks
  // split up by other calls would be counted only up to the first gap.
  int ticks_logged() const {
    for (const std::string& entry : g_log) {
      if (entry == "Game_Tick") return 1;
      if (entry.rfind("Game_Tick*", 0) == 0) return std::stoi(entry.substr(10));
    }
    return 0;
  }

  // Backs mapa_teclado. The slots are signed bytes, so a strength has to stay at or below 127; the
  // largest one expected here is 92.
  int8_t keys_[256];
};

TEST_F(Shell, StartUpRunsEveryLayerInOrderThenTheLoop) {
  char line[] = "";
  EXPECT_EQ(WinMain(nullptr, nullptr, line, 1), 7);
  // The single PeekMessageA at the end is the one that delivers WM_QUIT. No shutdown call follows
  // it, as the fake quits without a WM_CLOSE, which is why Game_Running is still 1 below.
  const std::vector<std::string> expected = {
      "LoadStringA", "pk_sys_init", "pk_error_init", "pk_list_init", "pk_mem_init",
      "pk_str_init", "pk_io_init", "pk_font_init", "pk_io_exists", "ini[Application]StartSplash",
      "ini[Application]INIFile", "ini[Application]Title", "pk_io_init_settings", "pk_io_ini_get_path",
      "ini[Application]LNGFile", "pk_dsp_language_load",
      // No settings file: the first-run language screen is prepared.
      "read_languages", "ini[Application]Class", "ini[Application]HLPFile", "FindWindowA", "pk_dsp_splash_on",
      "pk_dsp_init", "pk_inp_init", "pk_play_init", "pk_snd_init", "pk_snd_load*30",
      "pk_play_register", "pk_play_setup", "pk_dsp_open", "pk_dsp_timer_init", "GetTickCount",
      "Game_Init", "Demo_Init", "Start_Attract_Mode", "pk_dsp_splash_off", "PeekMessageA"};
  EXPECT_EQ(g_log, expected);
  EXPECT_EQ(Game_Running, 1);
  EXPECT_EQ(Dsp_Init.window_proc, &Game_Window_Hook);
  EXPECT_EQ(Dsp_Open.flags, PK_DSP_OPEN_3D | PK_DSP_OPEN_FULLSCREEN_ONLY);
  EXPECT_EQ(Dsp_Open.bpp, 16);
  // With an instance running, a start shows no splash before it hands over.
  g_log.clear();
  // A non-null window handle stands for the running instance. pk_dsp_init must still be called,
  // since it is the call that reports that instance to WinMain.
  g_results["FindWindowA"] = 1;
  WinMain(nullptr, nullptr, line, 1);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "pk_dsp_splash_on"), 0);
  EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "pk_dsp_init"), 1);
}

// A start that cannot go on ends at once with a non-zero code; a second start
// that found the running instance hands over and ends with 0.
TEST_F(Shell, AFailedStartEndsAtOnceAndGivesTheKeysBack) {
  // One failing start: the named call answers 0 and all others succeed. Only the end of the log is
  // compared, so the steps before the failure need not be repeated here.
  struct Row {
    const char* failing;
    std::vector<std::string> tail;  // the log from the failing call on
    int exit_code;
    HWND found = nullptr;  // the main window pk_dsp_init reports
  };
  // Nothing is undone when the failure is in pk_sys_init or before it; the later failures end with
  // pk_sys_deinit. The two pk_dsp_init rows log the same calls and differ only in the window
  // found, which turns exit code 1 into 0.
  const Row rows[] = {
      {"LoadStringA", {"LoadStringA", "pk_dsp_message_box"}, 1},
      {"pk_sys_init", {"pk_sys_init"}, 1},
      // Without data\texts.txt: one message, and nothing more is started.
      {"pk_io_exists", {"pk_io_exists", "pk_dsp_message_exit", "pk_sys_deinit"}, 1},
      {"pk_dsp_init", {"pk_dsp_init", "pk_sys_deinit"}, 1},
      {"pk_dsp_init", {"pk_dsp_init", "pk_sys_deinit"}, 0, reinterpret_cast<HWND>(1)},
      {"pk_dsp_open", {"pk_dsp_open", "pk_sys_deinit"}, 1},
      {"pk_dsp_timer_init", {"pk_dsp_timer_init", "pk_sys_deinit"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.failing) + (row.found ? ", another instance" : ""));
    g_log.clear();
    g_results.clear();
    g_results[row.failing] = 0;
    Game_Running = 0;
    // Set for each row, null included, because a window left from the row before would make a real
    // failure look like a handover.
    Dsp_Init.main_window = row.found;
    char line[] = "";
    EXPECT_EQ(WinMain(nullptr, nullptr, line, 1), row.exit_code);
    // Must stop the test here: with a log shorter than the tail, the iterator below would point
    // before its beginning.
    ASSERT_GE(g_log.size(), row.tail.size());
    std::vector<std::string> tail(g_log.end() - static_cast<long>(row.tail.size()), g_log.end());
    EXPECT_EQ(tail, row.tail);
    EXPECT_EQ(Game_Running, 0);
  }
}

TEST_F(Shell, ShutdownEndsEveryLayerInOrderOnce) {
  // One loaded sample among empty entries, so exactly one pk_snd_free is expected; a second would
  // show as "pk_snd_free*2".
  Sample_Table[4] = reinterpret_cast<PK_SOUND*>(5);
  Timer_Id = 9;
  Pending_Ticks = 3;
  Game_Shutdown();
  const std::vector<std::string> expected = {
      "pk_dsp_timer_deinit", "Help_Screen_Close", "pk_snd_music_stop", "Game_Exit",
      "pk_snd_music_free", "pk_snd_free", "pk_snd_deinit", "pk_font_deinit", "pk_dsp_close",
      "pk_dsp_language_free", "pk_play_deinit", "pk_inp_deinit", "pk_io_deinit", "pk_str_deinit",
      "pk_mem_deinit", "pk_list_deinit", "pk_error_deinit", "pk_sys_deinit"};
  EXPECT_EQ(g_log, expected);
  EXPECT_EQ(Game_Alive, 0);
  EXPECT_EQ(Timer_Id, 0u);
  EXPECT_EQ(Pending_Ticks.load(), 0);
  g_log.clear();
  Game_Shutdown();
  EXPECT_TRUE(g_log.empty());
}

TEST_F(Shell, TheHookHandlesItsCommandsThenPassesEveryMessageOn) {
  struct Row {
    UINT message;
    WPARAM wparam;
    std::vector<std::string> log;
  };
  // The order is input, sound, display. The display layer comes last and supplies the result.
  const std::vector<std::string> hooks = {"pk_inp_wnd_proc", "pk_snd_wnd_proc", "pk_dsp_wnd_proc"};
  auto with_hooks = [&](std::vector<std::string> first) {
    first.insert(first.end(), hooks.begin(), hooks.end());
    return first;
  };
  // The exit command only posts WM_CLOSE, so the shutdown happens when that message arrives. A
  // command the hook does not know, and a key, go straight to the three layers.
  const Row rows[] = {
      {WM_COMMAND, CMD_ABOUT, with_hooks({"DialogBoxParamA(AboutBox)"})},
      {WM_COMMAND, CMD_BACK_TO_GAME, with_hooks({"PostMessageA(513)"})},
      {WM_COMMAND, CMD_EXIT, with_hooks({"PostMessageA(16)"})},
      {WM_COMMAND, CMD_HELP_TOPICS, with_hooks({"Open_Help_Screen"})},
      {WM_COMMAND, 50003, hooks},
      {WM_KEYDOWN, VK_F9, hooks},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.wparam);
    g_log.clear();
    EXPECT_EQ(Game_Window_Hook(nullptr, row.message, row.wparam, 0), 42);
    EXPECT_EQ(g_log, row.log);
  }
  // WM_CLOSE shuts the game down; the layers it ended hear nothing more.
  g_log.clear();
  EXPECT_EQ(Game_Window_Hook(nullptr, WM_CLOSE, 0, 0), 42);
  EXPECT_EQ(g_log.front(), "pk_dsp_timer_deinit");
  EXPECT_EQ(g_log.back(), "pk_dsp_wnd_proc");
  // A second WM_CLOSE must not shut down again, and CMD_ABOUT must not open its dialog. Only the
  // display layer is still called.
  for (UINT message : {static_cast<UINT>(WM_CLOSE), static_cast<UINT>(WM_ACTIVATE),
                       static_cast<UINT>(WM_COMMAND)}) {
    g_log.clear();
    Game_Window_Hook(nullptr, message, CMD_ABOUT, 0);
    EXPECT_EQ(g_log, std::vector<std::string>{"pk_dsp_wnd_proc"});
  }
}

TEST_F(Shell, MainLoopPasses) {
  int code = 0;
  // Inactive, no mode or shutting down: one message, then a 250 ms sleep.
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    // Each row switches off one of the three conditions: row 0 App_Active, row 1 Mode_Set, row 2
    // Game_Alive. The five pending ticks show that waiting work does not start a frame either.
    App_Active = row != 0;
    Mode_Set = row != 1;
    Game_Alive = row != 2;
    Game_Running = 1;
    Pending_Ticks = 5;
    g_log.clear();
    Layers.PeekMessageA = peek_nothing;
    EXPECT_EQ(Main_Loop_Pass(&code), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"PeekMessageA", "Sleep(250)"}));
  }
  // Active with nothing pending: no frame; the pass waits for the next tick
  // or a message.
  App_Active = 1;
  Mode_Set = 1;
  Game_Alive = 1;
  Pending_Ticks = 0;
  g_log.clear();
  EXPECT_EQ(Main_Loop_Pass(&code), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"PeekMessageA", "MsgWaitForMultipleObjects"}));
  // A message is dispatched, then a frame runs the pending ticks.
  Pending_Ticks = 2;
  Layers.PeekMessageA = peek;
  g_queue.push_back(MSG{nullptr, WM_KEYDOWN, 0, 0, 0, {}});
  g_log.clear();
  EXPECT_EQ(Main_Loop_Pass(&code), 0);
  // Input is read before drawing, and the ticks come after the display update, so a frame shows
  // the state left by the ticks of earlier frames.
  const std::vector<std::string> frame = {
      "PeekMessageA", "TranslateMessage", "DispatchMessageA", "pk_inp_update", "pk_play_update",
      "Render_Game_View", "Draw_Overlay", "pk_dsp_display_update", "Update_Key_Cooldown",
      "Update_Game_State", "Game_Tick*2"};
  EXPECT_EQ(g_log, frame);
  // WM_QUIT ends the loop with its code.
  EXPECT_EQ(Main_Loop_Pass(&code), 1);
  EXPECT_EQ(code, 7);
}

TEST_F(Shell, TickAccounting) {
  // ticks_run is what Run_Ticks returns, and game_ticks is how often Game_Tick was called. They
  // differ while paused or showing a picture: time is used up, but the game stands still.
  struct Row {
    const char* what;
    int pending;
    int32_t paused, picture;
    int ticks_run, game_ticks, pending_after;
  };
  const Row rows[] = {
      {"a stall of 35 runs 20 and drops the rest", 35, 0, 0, 20, 20, 0},
      {"five pending", 5, 0, 0, 5, 5, 0},
      {"none pending", 0, 0, 0, 0, 0, 0},
      {"a negative count is cleared", -3, 0, 0, 0, 0, 0},
      {"paused: the ticks pass without the game", 4, 1, 0, 4, 0, 0},
      {"a picture runs: likewise", 4, 0, 1, 4, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_log.clear();
    Pending_Ticks = row.pending;
    Paused = row.paused;
    Picture_Timer = row.picture;
    // Cleared first, so that a step left by an earlier row cannot satisfy the check below.
    Game_Step = 0;
    EXPECT_EQ(Run_Ticks(), row.ticks_run);
    EXPECT_EQ(ticks_logged(), row.game_ticks);
    EXPECT_EQ(Pending_Ticks.load(), row.pending_after);
    if (row.ticks_run) {
      EXPECT_DOUBLE_EQ(Game_Step, 0.3);
    }
  }
}

TEST_F(Shell, TicksAddedWhileTheyRunWaitForTheNextFrame) {
  // Each tick takes as long as the timer needs for three more.
  Pending_Ticks = 20;
  Layers.Game_Tick = [] { Pending_Ticks.fetch_add(3); };
  EXPECT_EQ(Run_Ticks(), 20);
  // 20 at the start, plus 20 times 3 added, less 20 run, leaves 60. The cut to 20 applies to the
  // count found at the start, so ticks that arrive during the loop are kept.
  EXPECT_EQ(Pending_Ticks.load(), 60);
  // The game may itself restart the count: the loop ends there.
  Pending_Ticks = 10;
  // The tick sets the count to 1, and taking off the finished tick gives 0, so one tick runs. This
  // needs the count to be lowered after the tick; lowered before it, the count would still be 1
  // and the loop would go on.
  Layers.Game_Tick = [] { Pending_Ticks.store(1); };
  EXPECT_EQ(Run_Ticks(), 1);
  EXPECT_EQ(Pending_Ticks.load(), 0);
}

TEST_F(Shell, TheTimerCountsOnlyWhileActiveWithAModeSet) {
  for (int active : {0, 1}) {
    for (int mode : {0, 1}) {
      SCOPED_TRACE(active * 2 + mode);
      App_Active = active;
      Mode_Set = mode;
      Pending_Ticks = 0;
      Timer_Callback(1, 0, 0, 0, 0);
      Timer_Callback(1, 0, 0, 0, 0);
      EXPECT_EQ(Pending_Ticks.load(), active && mode ? 2 : 0);
    }
  }
  // Each tick counted wakes the main loop; the music refill runs while music
  // is on and running.
  g_log.clear();
  // App_Active and Mode_Set are still 1 from the last round of the loops above, and these calls
  // depend on it. The first call logs SetEvent and the music refill, the second SetEvent alone,
  // the third nothing.
  Digital_Music = 1;
  Music_Running = 1;
  Timer_Callback(1, 0, 0, 0, 0);
  Music_Running = 0;
  Timer_Callback(1, 0, 0, 0, 0);
  App_Active = 0;
  Timer_Callback(1, 0, 0, 0, 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"SetEvent", "pk_snd_music_update", "SetEvent"}));
}

TEST_F(Shell, ArrowStrengthsAndTheirDecay) {
  struct Row {
    const char* what;
    BYTE up, down, left, right;
    int frame_ticks;
    std::map<int, int> slots;  // after the fill
    int decays;
    std::map<int, int> after;  // after the decays
  };
  // The strengths expected for a held key (0x80) fit 4 times the frame's ticks plus 12: 3 ticks
  // give 24, 1 gives 16, 20 give 92. A frame without ticks gives 32, as 5 ticks would. Each decay
  // takes 4, so 24 falls to 12 after three, and a held arrow outlasts a next frame of the same
  // length.
  const Row rows[] = {
      {"a held key after a frame of 3 ticks", 0, 0, 0x80, 0, 3, {{KEY_LEFT, 24}}, 3, {{KEY_LEFT, 12}}},
      {"a held key after a frame without ticks", 0x80, 0, 0, 0, 0, {{KEY_UP, 32}}, 8, {{KEY_UP, 0}}},
      {"a partial deflection keeps its strength", 0, 40, 0, 0, 5, {{KEY_DOWN, 40}}, 10, {{KEY_DOWN, 0}}},
      {"left wins over right, up over down", 0x80, 0x80, 0x80, 0x80, 1,
       {{KEY_LEFT, 16}, {KEY_UP, 16}, {KEY_RIGHT, 0}, {KEY_DOWN, 0}}, 0, {}},
      {"right and down alone", 0, 0x80, 0, 20, 20, {{KEY_RIGHT, 20}, {KEY_DOWN, 92}}, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Player_Input.control[CONTROL_UP] = row.up;
    Player_Input.control[CONTROL_DOWN] = row.down;
    Player_Input.control[CONTROL_LEFT] = row.left;
    Player_Input.control[CONTROL_RIGHT] = row.right;
    Frame_Ticks = row.frame_ticks;
    Fill_Keys();
    // Only the listed slots are compared, since the array is not cleared between rows.
    for (const auto& [slot, value] : row.slots) EXPECT_EQ(mapa_teclado[slot], value) << slot;
    for (int i = 0; i < row.decays; ++i) Decay_Arrow_Keys();
    for (const auto& [slot, value] : row.after) EXPECT_EQ(mapa_teclado[slot], value) << slot;
  }
}

TEST_F(Shell, KeySlotsFromKeysControlsAndTheMenu) {
  // A case sets the keys and controls on the left and lists all slots that must be non-zero after
  // Fill_Keys, so a slot set by mistake fails it too. first is the control reported by
  // get_first_control.
  struct Row {
    const char* what;
    std::set<int> down, released;
    int fire, jump, menu, playback, first;
    std::map<int, int> slots;  // every non-zero slot
    int invulnerable, help_opened;
  };
  // Esc, Tab, Enter and R count while held; P, L, I, F1 and the menu's Space count when let go.
  // Fire fills the Space slot and jump the Enter slot, both only with the menu closed.
  const Row rows[] = {
      {"Esc and Tab held, P let go", {KEY_ESC, KEY_TAB}, {KEY_P}, 0, 0, 0, 0, 0,
       {{KEY_ESC, 1}, {KEY_TAB, 1}, {KEY_P, 1}}, 0, 0},
      {"Enter held with the menu closed", {KEY_ENTER}, {}, 0, 0, 0, 0, 0, {{KEY_ENTER, 1}}, 0, 0},
      {"Enter held with the menu open does nothing", {KEY_ENTER}, {}, 0, 0, 1, 0, 0, {}, 0, 0},
      {"Space let go with the menu open continues", {}, {KEY_SPACE}, 0, 0, 1, 0, 0,
       {{KEY_ENTER, 1}}, 0, 0},
      {"fire and jump with the menu closed", {}, {}, 0x80, 0x80, 0, 0, 0,
       {{KEY_SPACE, 1}, {KEY_ENTER, 1}}, 0, 0},
      {"fire and jump with the menu open", {}, {}, 0x80, 0x80, 1, 0, 0, {}, 0, 0},
      {"any control during playback", {}, {}, 0, 0, 0, 1, 57, {{KEY_ATTRACT, 1}}, 0, 0},
      {"a control outside playback", {}, {}, 0, 0, 0, 0, 57, {}, 0, 0},
      {"Ctrl+Shift+L and Ctrl+Shift+I", {KEY_LEFT_CTRL, KEY_LEFT_SHIFT}, {KEY_L, KEY_I}, 0, 0, 0, 0,
       0, {{KEY_NEXT_LEVEL, 1}}, 1, 0},
      {"L and I without both modifiers", {KEY_LEFT_CTRL}, {KEY_L, KEY_I}, 0, 0, 0, 0, 0, {}, 0, 0},
      {"Ctrl+Shift+R held starts a recording", {KEY_LEFT_CTRL, KEY_LEFT_SHIFT, KEY_R}, {}, 0, 0, 0, 0, 0,
       {{KEY_RECORD, 1}}, 0, 0},
      {"R without both modifiers", {KEY_LEFT_SHIFT, KEY_R}, {}, 0, 0, 0, 0, 0, {}, 0, 0},
      {"F1 opens the help screen", {}, {KEY_F1}, 0, 0, 0, 0, 0, {}, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_down = row.down;
    g_released = row.released;
    std::memset(&Player_Input, 0, sizeof(Player_Input));
    Player_Input.control[CONTROL_FIRE] = static_cast<BYTE>(row.fire);
    Player_Input.control[CONTROL_JUMP] = static_cast<BYTE>(row.jump);
    Menu_Open = row.menu;
    Demo_Playback = row.playback;
    first_control = row.first;
    Invulnerable = 0;
    g_log.clear();
    // The test does not clear the array between rows, so Fill_Keys has to drop old slots itself:
    // the Enter set in the second row would otherwise fail the third.
    Fill_Keys();
    std::map<int, int> slots;
    for (int i = 0; i < 256; ++i) {
      if (mapa_teclado[i]) slots[i] = mapa_teclado[i];
    }
    EXPECT_EQ(slots, row.slots);
    EXPECT_EQ(Invulnerable, row.invulnerable);
    bool opened = false;
    for (const std::string& entry : g_log) opened |= entry == "Open_Help_Screen";
    EXPECT_EQ(opened, row.help_opened != 0);
  }
  // The key array is cleared at the frame's end.
  g_down = {KEY_ESC};
  Pending_Ticks = 1;
  // Esc is still held during this frame, so a slot of 0 afterwards comes from the clearing and not
  // from the key being let go.
  Run_Frame();
  EXPECT_EQ(mapa_teclado[KEY_ESC], 0);
}

TEST_F(Shell, SamplesPlayOnlyWithinTheTableAndWithEffectsOn) {
  // Entry n holds handle n + 1, so the handle logged equals the sample number played: number 1
  // reads entry 0 and logs "pk_snd_play(1,0)".
  for (int n = 0; n < GAME_SAMPLES; ++n) Sample_Table[n] = reinterpret_cast<PK_SOUND*>(n + 1);
  Sample_Table[GAME_SAMPLES - 1] = nullptr;  // number 31 has no file
  // 0, -1 and 32 lie outside the table, while 31 is inside it but meets the null entry. None of
  // them may reach the sound layer.
  for (int n : {0, 31, 32, -1}) Play_Sample(n);
  EXPECT_TRUE(g_log.empty());
  Play_Sample(1);
  Play_Sample(30);
  EXPECT_EQ(g_log, (std::vector<std::string>{"pk_snd_play(1,0)", "pk_snd_play(30,0)"}));
  Sound_Effects = 0;
  g_log.clear();
  Play_Sample(1);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(Shell, MusicIsStoppedBeforeAnotherStarts) {
  // A handle other than the default 1 shows that Current_Music takes the loader's result.
  g_results["pk_snd_music_load"] = 3;
  Play_Music("music.s3m");
  EXPECT_EQ(Current_Music.load(), 3);
  EXPECT_EQ(Music_Loaded, 1);
  g_log.clear();
  Play_Music("");
  // Stop has to come before free, as the music would otherwise be freed while playing. No load
  // follows in this call, so both variables return to 0.
  EXPECT_EQ(g_log, (std::vector<std::string>{"pk_snd_music_stop", "pk_snd_music_free"}));
  EXPECT_EQ(Current_Music.load(), 0);
  EXPECT_EQ(Music_Loaded, 0);
}
