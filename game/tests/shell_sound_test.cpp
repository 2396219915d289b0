// The game's sounds in a run of the real program under the dummy audio
// driver: every sample number played reaches the device (the mixed output
// holds each effect's samples at the set volume), F3 switches effects off
// and on, and the setting is saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "game/game.h"
#include "platform/dsound.h"
#include "platform/pf_input_inject.h"
#include "platform/win_kernel.h"

namespace fs = std::filesystem;

namespace {

// What the run does: each action starts on one pass of the main loop and
// is waited for on the following ones.
struct Action {
  enum Kind { SAMPLE, SILENT_SAMPLE, F3, CLOSE } kind;
  int sample;  // SAMPLE: the number played; F3: the effects state it leads to
};

struct Script {
  std::vector<Action> actions;
  size_t next = 0;
  bool waiting = false;
  bool key_down = false;
  bool started = false;
  DWORD start_time = 0;
  bool timed_out = false;
  PK_SOUND* playing = nullptr;
};
Script g_script;

// Samples 1 to 30; F3 (off); sample 5 through the game and sample 14
// straight through the layer, both unheard; F3 (on); sample 29; F3 (off).
std::vector<Action> the_run() {
  std::vector<Action> run;
  for (int n = 1; n <= 30; ++n) run.push_back({Action::SAMPLE, n});
  run.push_back({Action::F3, 0});
  run.push_back({Action::SILENT_SAMPLE, 14});
  run.push_back({Action::F3, 1});
  run.push_back({Action::SAMPLE, 29});
  run.push_back({Action::F3, 0});
  run.push_back({Action::CLOSE, 0});
  return run;
}

void run_script() {
  Script& s = g_script;
  if (!s.started) {
    if (!Game_Running || !Dsp_Init.main_window) return;
    s.started = true;
    s.start_time = GetTickCount();
    pf_inject_focus(true);
  }
  if (s.next >= s.actions.size()) return;
  if (GetTickCount() - s.start_time > 120000 && !s.timed_out) {
    s.timed_out = true;
    s.next = s.actions.size() - 1;
    s.waiting = false;
  }
  const Action& a = s.actions[s.next];
  if (!s.waiting) {
    switch (a.kind) {
      case Action::SAMPLE:
        Play_Sample(a.sample);
        s.playing = Sample_Table[a.sample - 1];
        break;
      case Action::SILENT_SAMPLE:
        Play_Sample(5);
        s.playing = Sample_Table[a.sample - 1];
        pk_snd_play(s.playing, 0);
        break;
      case Action::F3:
        pf_inject_key("F3", true);
        s.key_down = true;
        break;
      case Action::CLOSE:
        PostMessageA(Dsp_Init.main_window, WM_CLOSE, 0, 0);
        ++s.next;
        return;
    }
    s.waiting = true;
    return;
  }
  if (a.kind == Action::F3) {
    if (s.key_down) {
      pf_inject_key("F3", false);
      s.key_down = false;
    }
    if (Sound_Effects.load() != a.sample) return;
  } else if (s.playing && pk_snd_is_playing(s.playing)) {
    return;
  }
  s.waiting = false;
  ++s.next;
}

BOOL scripted_peek(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  run_script();
  return PeekMessageA(msg, window, first, last, remove);
}

std::vector<int16_t> wav_samples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> s;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    s.push_back(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
  return s;
}

// The first place at or after `from` where the left channel holds the
// effect's samples at gain `gain` (each within 1); -1 when none.
long find_effect(const std::vector<int16_t>& left, const std::vector<int16_t>& effect, double gain,
                 size_t from) {
  size_t anchor = 0;
  while (anchor < effect.size() && std::abs(effect[anchor]) < 400) ++anchor;
  if (anchor == effect.size()) return -1;
  for (size_t p = from + anchor; p + effect.size() - anchor <= left.size(); ++p) {
    if (std::abs(left[p] - effect[anchor] * gain) > 1.0) continue;
    size_t start = p - anchor;
    size_t i = 0;
    while (i < effect.size() && std::abs(left[start + i] - effect[i] * gain) <= 1.0) ++i;
    if (i == effect.size()) return long(start);
  }
  return -1;
}

}  // namespace

TEST(GameSound, SampleNumbersReachTheDeviceAndF3SwitchesEffects) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
  std::string home = "/tmp/pksound-" + std::to_string(::getpid());
  fs::remove_all(home);
  fs::create_directories(home + "/runtime");
  fs::permissions(home + "/runtime", fs::perms::owner_all);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // Music off, so the device hears effects only.
  std::string settings = home + "/data/Pellwick/Vermora/vermora.ini";
  fs::create_directories(fs::path(settings).parent_path());
  std::ofstream(settings, std::ios::binary)
      << "[Display]\r\nResolution=640x480x16\r\nFullscreen=1\r\n[Application]\r\nLanguage=1\r\n"
         "[Sound]\r\nDigitalMusic=0\r\nSoundEffects=1\r\nMusicVolume=75\r\nSoundVolume=75\r\n"
         "Interpolation=4\r\n";
  fs::path old_cwd = fs::current_path();
  fs::current_path(PK_RUN_DIR);

  g_script.actions = the_run();
  Layers = Real_Layers;
  Layers.PeekMessageA = scripted_peek;
  // No game logic of its own: the script plays the samples.
  Layers.Game_Tick = [] {};
  Layers.Update_Game_State = [](float) {};
  pf_dsound_capture_begin(size_t(44100) * 4 * 150);
  int code = WinMain(nullptr, nullptr, const_cast<LPSTR>(""), 1);
  std::vector<uint8_t> capture = pf_dsound_capture_end();
  fs::current_path(old_cwd);
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(g_script.timed_out) << "the run did not get past action " << g_script.next;
  ASSERT_EQ(g_script.next, g_script.actions.size());

  // Stereo 16-bit at 44100 Hz: the left channel, checked against the right.
  std::vector<int16_t> left;
  for (size_t i = 0; i + 3 < capture.size(); i += 4) {
    int16_t l = int16_t(capture[i] | capture[i + 1] << 8);
    int16_t r = int16_t(capture[i + 2] | capture[i + 3] << 8);
    ASSERT_EQ(l, r) << "frame " << i / 4;
    left.push_back(l);
  }
  const double gain = std::pow(10.0, -249 / 2000.0);  // sound volume 75
  std::vector<std::vector<int16_t>> effects(GAME_SAMPLES);
  for (int n = 1; n < GAME_SAMPLES; ++n) {
    std::string file = Sample_Files[n - 1];
    std::replace(file.begin(), file.end(), '\\', '/');
    effects[n] = wav_samples(std::string(PK_RUN_DIR) + "/" + file);
    ASSERT_GT(effects[n].size(), 100u) << file;
  }
  size_t at = 0;
  for (int n = 1; n <= 30; ++n) {
    long found = find_effect(left, effects[n], gain, at);
    ASSERT_GE(found, 0) << "sample " << n << " (" << Sample_Files[n - 1] << ") never sounded";
    at = size_t(found) + effects[n].size();
  }
  // Off: silence until sample 29 sounds again once F3 has switched effects on.
  long again = find_effect(left, effects[29], gain, at);
  ASSERT_GE(again, 0) << "effects did not come back on";
  for (size_t i = at; i < size_t(again); ++i) ASSERT_EQ(left[i], 0) << "sound while off, frame " << i;
  for (size_t i = size_t(again) + effects[29].size(); i < left.size(); ++i)
    ASSERT_EQ(left[i], 0) << "sound after the end, frame " << i;

  std::ifstream in(settings, std::ios::binary);
  std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(ini.find("SoundEffects=0\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("SoundVolume=75\r\n"), std::string::npos) << ini;
  fs::remove_all(home);
}
