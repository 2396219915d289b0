// The game's music in a run of the real program under the dummy audio
// driver: the first world's tune plays from its start, the next world's
// follows when the world changes, F2 switches music off (silence) and on
// (the tune goes on), and the setting is saved. The device's output follows
// the engine's own rendering of each tune: the timer thread's refill never
// missed a segment. The device moves by a tick's worth of frames at each
// tick of the game's timer, after the tick, so that a busy machine slows the
// run but cannot make the device outrun the timer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "game/game.h"
#include "game/tests/program_run.h"
#include "platform/dsound.h"
#include "platform/pf_input_inject.h"
#include "platform/win_kernel.h"
#include "sound/mod/mod.h"
#include "sound/mod/mod_internal.h"

namespace fs = std::filesystem;

namespace {

// What the run does, each step for so many frames of the device.
enum Step { WORLD_ONE, NEXT_WORLD, MUSIC_OFF, MUSIC_ON, MUSIC_OFF_AGAIN, CLOSE, DONE };
const uint64_t step_frames[] = {110250, 110250, 44100, 66150, 13230, 0, 0};
constexpr DWORD TICK_FRAMES = 441;  // 10 ms at 44100 Hz

struct Script {
  Step step = WORLD_ONE;
  bool started = false;
  uint64_t since = 0;
  DWORD began = 0;
  bool key_down = false;
};
Script g_run;
std::atomic<uint64_t> g_frames{0};
LPTIMECALLBACK g_game_timer = nullptr;

void device_tick(UINT id, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2) {
  g_game_timer(id, message, user, reserved1, reserved2);
  pf_dsound_mix(nullptr, TICK_FRAMES);
  g_frames += TICK_FRAMES;
}

void press_f2() {
  pf_inject_key("F2", true);
  g_run.key_down = true;
}

void run_script() {
  Script& s = g_run;
  if (!s.started) {
    if (!Game_Running || !Dsp_Init.main_window) return;
    s.started = true;
    s.began = GetTickCount();
    pf_inject_focus(true);
    // The program starts in attract mode: a game begins as from its menu.
    // Its level loads while the device goes on, so the first step counts
    // from the game's start.
    Start_New_Game();
    s.since = g_frames;
  }
  // However slow the machine, the run ends.
  if (GetTickCount() - s.began > 240000 && s.step < CLOSE) s.step = MUSIC_OFF_AGAIN;
  if (s.key_down) {
    pf_inject_key("F2", false);
    s.key_down = false;
  }
  if (s.step == DONE || g_frames - s.since < step_frames[s.step]) return;
  s.step = Step(s.step + 1);
  s.since = g_frames;
  switch (s.step) {
    case NEXT_WORLD:
      // The music of a change of world.
      Music_Number = 2;
      Play_Level_Music(Music_Number);
      break;
    case MUSIC_OFF:
    case MUSIC_ON:
    case MUSIC_OFF_AGAIN: press_f2(); break;
    case CLOSE:
      PostMessageA(Dsp_Init.main_window, WM_CLOSE, 0, 0);
      s.step = DONE;
      break;
    default: break;
  }
}

BOOL scripted_peek(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
  run_script();
  return PeekMessageA(msg, window, first, last, remove);
}

// The tune as the sound layer plays it: volume 75, linear interpolation,
// 44100 Hz 16-bit stereo, looping; its first second rendered at once, then
// a tenth of a second at a time as the refill does; `seconds` of it as
// stereo frames.
std::vector<int16_t> rendered(const std::string& file, double seconds) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> out(size_t(seconds * 44100) * 2);
  mod_host_install();
  mod_init(128, 1, 1, 0, 0, 8, 360);
  MOD_POOL* pool = mod_pool_create();
  MOD_SONG* song = mod_convert_s3m(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 2, pool);
  EXPECT_NE(song, nullptr) << file;
  if (song) {
    mod_song_set(0, song);
    mod_song_select(0);
    mod_song_reset();
    mod_control(75 * 131072 / 100, 44100, 0x13 | 4, MOD_PLAY_ON | MOD_PLAY_LOOP, 0, 0, 256, 128);
    for (size_t at = 0, piece = 2 * 44100; at < out.size(); at += piece, piece = 2 * 4410)
      mod_render(out.data() + at, uint32_t(std::min(piece, out.size() - at) * 2));
    mod_song_stop();
    mod_song_free(0, pool);
  }
  mod_pool_destroy(pool);
  mod_arrays_free();
  mod_remove_host();
  return out;
}

// Where `tune` (its first sounding tenth of a second) begins in the
// capture, at or after frame `from`; -1 when it never does.
long find_tune(const std::vector<int16_t>& heard, const std::vector<int16_t>& tune, size_t from) {
  size_t first = 0;
  while (first < tune.size() && !tune[first]) first++;
  first &= ~size_t(1);
  const size_t window = 2 * 4410;
  for (size_t at = 2 * from + first; at + window <= heard.size(); at += 2)
    if (std::equal(tune.begin() + long(first), tune.begin() + long(first + window), heard.begin() + long(at)))
      return long((at - first) / 2);
  return -1;
}

// Frames from `start` for which the capture follows the tune, 10 ms at a
// time. The two are the same but where a voice's fade-out begins: after a
// sample's end it waits for the next mix block, and blocks fall otherwise
// when the refill renders two tenths at once. A missed tenth would replay
// one from a second before: nothing like the tune.
size_t follows_for(const std::vector<int16_t>& heard, const std::vector<int16_t>& tune, size_t start) {
  const size_t window = 441;
  size_t k = 0;
  while (2 * (start + k + window) <= heard.size() && 2 * (k + window) <= tune.size()) {
    double apart = 0, level = 0;
    for (size_t i = 2 * k; i < 2 * (k + window); i++) {
      const double d = double(heard[2 * start + i]) - tune[i];
      apart += d * d;
      level += double(tune[i]) * tune[i];
    }
    if (std::sqrt(apart / window) > 0.05 * std::sqrt(level / window) + 50) break;
    k += window;
  }
  return k;
}

}  // namespace

TEST(GameMusic, WorldMusicPlaysChangesWithTheWorldAndF2SwitchesIt) {
  program::Run run;
  if (!run.start("pkmusic")) GTEST_SKIP() << "needs Xvfb";
  // Effects off, so the device hears music only.
  const std::string settings = (fs::temp_directory_path() / ("pkmusic-" + std::to_string(::getpid()))).string() +
                               "/data/Pellwick/Vermora/vermora.ini";
  fs::create_directories(fs::path(settings).parent_path());
  std::ofstream(settings, std::ios::binary)
      << "[Display]\r\nResolution=640x480x16\r\nFullscreen=1\r\n[Application]\r\nLanguage=1\r\n"
         "[Sound]\r\nDigitalMusic=1\r\nSoundEffects=0\r\nMusicVolume=75\r\nSoundVolume=75\r\n"
         "Interpolation=4\r\n";
  g_run = Script{};
  g_frames = 0;
  Layers.pk_dsp_timer_init = [](LPTIMECALLBACK callback, UINT period) -> UINT {
    g_game_timer = callback;
    return Real_Layers.pk_dsp_timer_init(device_tick, period);
  };
  Layers.pk_dsp_timer_deinit = Real_Layers.pk_dsp_timer_deinit;
  Layers.PeekMessageA = scripted_peek;
  pf_dsound_manual(true);
  pf_dsound_capture_begin(size_t(44100) * 4 * 60);
  EXPECT_EQ(run.run(), 0);
  std::vector<uint8_t> capture = pf_dsound_capture_end();
  pf_dsound_manual(false);
  ASSERT_EQ(g_run.step, DONE);
  std::vector<int16_t> heard(capture.size() / 2);
  for (size_t i = 0; i < heard.size(); i++) heard[i] = int16_t(capture[2 * i] | capture[2 * i + 1] << 8);

  const std::vector<int16_t> one = rendered(std::string(PK_RUN_DIR) + "/snd/1.s3m", 4);
  const std::vector<int16_t> two = rendered(std::string(PK_RUN_DIR) + "/snd/2.s3m", 4);
  const long start_one = find_tune(heard, one, 0);
  ASSERT_GE(start_one, 0) << "the first world's tune never sounded";
  // World 1 from its first frame until the world changes: more than two seconds.
  const size_t run_one = follows_for(heard, one, size_t(start_one));
  EXPECT_GT(run_one, 2u * 44100) << "the first tune breaks off after " << run_one << " frames";
  const long start_two = find_tune(heard, two, size_t(start_one) + run_one);
  ASSERT_GE(start_two, 0) << "the second world's tune never sounded";
  EXPECT_LT(size_t(start_two) - (size_t(start_one) + run_one), 4410u) << "a gap between the tunes";
  const size_t run_two = follows_for(heard, two, size_t(start_two));
  EXPECT_GT(run_two, 2u * 44100) << "the second tune breaks off after " << run_two << " frames";

  // Then F2: within a few milliseconds silence, for the second it is off;
  // once on, the tune again.
  const size_t off = size_t(start_two) + run_two;
  auto quiet = [&](size_t frame) { return !heard[2 * frame] && !heard[2 * frame + 1]; };
  size_t silence = off;
  while (2 * silence + 1 < heard.size() && silence < off + 4410 && !quiet(silence)) silence++;
  size_t silent = 0;
  while (2 * (silence + silent) + 1 < heard.size() && quiet(silence + silent)) silent++;
  EXPECT_LT(silence - off, 4410u) << "music went on once switched off";
  EXPECT_GT(silent, 44100u * 8 / 10) << "music sounded while switched off";
  size_t loud = 0;
  const size_t back = silence + silent;
  for (size_t i = 2 * back; i < heard.size() && i < 2 * (back + 44100); i++) loud += std::abs(heard[i]) > 500;
  EXPECT_GT(loud, 44100u / 2) << "music did not come back on";

  std::ifstream in(settings, std::ios::binary);
  const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(ini.find("DigitalMusic=0\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("MusicVolume=75\r\n"), std::string::npos) << ini;
}
