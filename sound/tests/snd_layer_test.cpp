// The sound layer: the device and its output format, the failures that
// leave sound unavailable, the [Sound] settings, the keys, the window's
// activation and the Sound menu.
#include "sound/tests/snd_fixture.h"

#include "display/pk_dsp.h"
#include "platform/win_user.h"
#include "sound/mod/mod.h"

namespace {

DWORD music_status() {
  DWORD status = 0;
  snd.music_buffer->GetStatus(&status);
  return status;
}

}  // namespace

class SoundLayer : public SoundTest {
 protected:
  void expect_host(int music, int effects, int music_vol, int sound_vol, int quality) {
    EXPECT_EQ(music_on.load(), music);
    EXPECT_EQ(effects_on.load(), effects);
    EXPECT_EQ(music_volume.load(), music_vol);
    EXPECT_EQ(sound_volume.load(), sound_vol);
    EXPECT_EQ(interpolation.load(), quality);
  }
};

TEST_F(SoundLayer, OutputFormatIsTheBestTheDeviceTakes) {
  struct Case {
    int caps;  // -1: everything
    std::vector<DWORD> refused;
    int bits, channels;
    DWORD highest, lowest;
    uint32_t mix_bytes;
  } cases[] = {
      {-1, {}, 16, 2, 44100, 11025, 176400},
      {DSCAPS_PRIMARYMONO | DSCAPS_PRIMARY8BIT, {}, 8, 1, 44100, 11025, 44100},
      {DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT, {44100}, 8, 2, 22050, 11025, 44100},
      {-1, {44100, 11025}, 16, 2, 22050, 22050, 88200},
      // At 11025 Hz a tenth of a second is no whole number of frames: the
      // buffer is ten segments of 1102 frames.
      {-1, {44100, 22050}, 16, 2, 11025, 11025, 44080},
      {DSCAPS_PRIMARYMONO, {44100, 22050}, 8, 1, 11025, 11025, 11020},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << "/" << c.channels << "/" << c.highest);
    pf_dsound_caps(c.caps);
    pf_dsound_refuse_rates(c.refused);
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(snd.format.bits, c.bits);
    EXPECT_EQ(snd.format.channels, c.channels);
    EXPECT_EQ(snd.format.highest_rate, c.highest);
    EXPECT_EQ(snd.format.lowest_rate, c.lowest);
    EXPECT_EQ(snd.mix_bytes, c.mix_bytes);
    EXPECT_EQ(snd.segment_bytes * 10, c.mix_bytes);
    WAVEFORMATEX out{}, music{};
    ASSERT_TRUE(pf_dsound_output(&out));
    EXPECT_EQ(out.nSamplesPerSec, c.highest);
    EXPECT_EQ(out.wBitsPerSample, c.bits);
    ASSERT_NE(snd.music_buffer, nullptr);
    snd.music_buffer->GetFormat(&music, sizeof(music), nullptr);
    EXPECT_EQ(std::memcmp(&music, &out, sizeof(out)), 0);
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(snd.music_buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, c.mix_bytes);
    snd.music_buffer->Unlock(p1, n1, p2, n2);
    // The mix buffer starts as silence of the output's samples.
    std::vector<uint8_t> silence(c.mix_bytes, c.bits == 8 ? 0x80 : 0);
    EXPECT_EQ(std::memcmp(snd.mix, silence.data(), c.mix_bytes), 0);
    EXPECT_EQ(running.load(), 0);
    EXPECT_TRUE(boxes.count() == 0);
    stop();
  }
}

TEST_F(SoundLayer, WithoutADeviceSoundIsUnavailable) {
  write_file("a.wav", canonical_wav(22050, 16, 1, test_samples(100)));
  struct Case {
    const char* entry;
    const char* box;  // null: none
  } cases[] = {
      {"create", nullptr},
      {"cooperative", "SetCooperativeLevel failed"},
      {"caps", "Get Sound Device description failed"},
      {"primary", "CreatePrimarySoundBuffer failed"},
      {"setformat", nullptr},  // no rate taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    boxes.clear();
    pf_dsound_fail_next(c.entry, 3);
    EXPECT_EQ(start(), 0);
    pf_dsound_fail_next(c.entry, 0);
    EXPECT_EQ(music_volume.load(), -1);
    EXPECT_EQ(sound_volume.load(), -1);
    if (c.box) {
      ASSERT_EQ(boxes.count(), 1u);
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_EQ(boxes[0].caption, "Terminating");
    } else {
      EXPECT_EQ(boxes.count(), 0u);
    }
    EXPECT_EQ(pk_snd_load("a.wav"), nullptr);
    EXPECT_EQ(pk_snd_play(nullptr, 0), 0);
    EXPECT_EQ(pk_snd_toggle_music(), 0);
    EXPECT_EQ(pk_snd_toggle_effects(), 0);
    pk_snd_wnd_proc(nullptr, WM_KEYDOWN, VK_F3, 0);
    EXPECT_EQ(effects_on.load(), 1);
    pk_snd_set_sound_volume(50);
    EXPECT_EQ(sound_volume.load(), -1);
    EXPECT_EQ(pk_snd_deinit(), 0);
    stop();
  }
  // A music buffer the device refuses leaves effects working.
  boxes.clear();
  pf_dsound_fail_next("buffer", 1);
  ASSERT_EQ(start(), 1);
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes[0].text, "CreateSoundBuffer failed");
  EXPECT_EQ(snd.music_buffer, nullptr);
  PK_SOUND* sound = pk_snd_load("a.wav");
  ASSERT_NE(sound, nullptr);
  pk_snd_wnd_proc(nullptr, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(pk_snd_play(sound, 0), 1);
  pk_snd_free(sound);
}

TEST_F(SoundLayer, SettingsAreReadWhereGivenAndSavedWithoutTheOffMarks) {
  write_file("sound.ini",
             "[Sound]\r\nDigitalMusic=0\r\nSoundEffects=1\r\nMusicVolume=40\r\n"
             "SoundVolume=150\r\nInterpolation=5\r\n");
  ASSERT_EQ(start(), 1);
  expect_host(0, 1, -2, 100, 0);
  // Effects off: the host reads -2, the file keeps the volume.
  EXPECT_EQ(pk_snd_toggle_effects(), 0);
  EXPECT_EQ(sound_volume.load(), -2);
  stop();
  EXPECT_EQ(read_file("sound.ini"),
            "[Sound]\r\nDigitalMusic=0\r\nSoundEffects=0\r\nMusicVolume=40\r\n"
            "SoundVolume=100\r\nInterpolation=0\r\n");
  ASSERT_EQ(start(), 1);
  expect_host(0, 0, -2, -2, 0);
  pk_snd_set_sound_volume(30);  // switches effects on
  pk_snd_set_music_volume(-20);  // switches music on, held at 0
  expect_host(1, 1, 0, 30, 0);
  stop();

  // Keys missing from the file keep the host's values.
  write_file("sound.ini", "[Sound]\r\nSoundVolume=60\r\n");
  music_on = 1;
  music_volume = 55;
  interpolation = 8;
  ASSERT_EQ(start(), 1);
  expect_host(1, 1, 55, 60, 8);
  stop();
  std::string saved = read_file("sound.ini");
  for (const char* key : {"DigitalMusic=1\r\n", "SoundEffects=1\r\n", "MusicVolume=55\r\n",
                          "SoundVolume=60\r\n", "Interpolation=8\r\n"})
    EXPECT_NE(saved.find(key), std::string::npos) << key << " in\n" << saved;
}

TEST_F(SoundLayer, KeysSwitchMusicAndEffectsAndActivationKeepsTheirState) {
  write_file("a.wav", canonical_wav(22050, 16, 1, test_samples(100)));
  ASSERT_EQ(start(), 1);
  PK_SOUND* sound = pk_snd_load("a.wav");
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(volume_of(sound), -249);

  pk_snd_wnd_proc(nullptr, WM_KEYDOWN, VK_F3, 0);
  EXPECT_EQ(effects_on.load(), 0);
  EXPECT_EQ(sound_volume.load(), -2);
  EXPECT_EQ(volume_of(sound), -10000);
  // Coming back to the front leaves effects as the player set them.
  pk_snd_wnd_proc(nullptr, WM_ACTIVATE, WA_CLICKACTIVE, 0);
  EXPECT_EQ(effects_on.load(), 0);
  EXPECT_EQ(volume_of(sound), -10000);
  pk_snd_wnd_proc(nullptr, WM_KEYDOWN, VK_F3, 0);
  EXPECT_EQ(effects_on.load(), 1);
  EXPECT_EQ(sound_volume.load(), 75);
  EXPECT_EQ(volume_of(sound), -249);

  pk_snd_wnd_proc(nullptr, WM_KEYDOWN, VK_F2, 0);
  EXPECT_EQ(music_on.load(), 0);
  EXPECT_EQ(music_volume.load(), -2);
  pk_snd_wnd_proc(nullptr, WM_COMMAND, PK_SND_CMD_MUSIC, 0);
  EXPECT_EQ(music_on.load(), 1);
  EXPECT_EQ(music_volume.load(), 75);
  pk_snd_wnd_proc(nullptr, WM_COMMAND, PK_SND_CMD_QUALITY_8, 0);
  EXPECT_EQ(interpolation.load(), 8);

  // Activation drives the music buffer and the host's running flag.
  struct Step {
    UINT message;
    WPARAM wparam;
    int running;
    DWORD status;
  } steps[] = {
      {WM_ACTIVATE, WA_ACTIVE, 1, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING},
      {WM_SYSCOMMAND, SC_MINIMIZE, 0, 0},
      {WM_SYSCOMMAND, SC_MINIMIZE, 0, 0},
      {WM_SYSCOMMAND, SC_RESTORE, 1, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING},
      {WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0, 0},
      {WM_SYSCOMMAND, SC_DRAGMOVE, 1, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING},
      {WM_ACTIVATE, WA_INACTIVE, 0, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(pk_snd_wnd_proc(nullptr, s.message, s.wparam, 0), 1);
    EXPECT_EQ(running.load(), s.running) << s.message << " " << s.wparam;
    EXPECT_EQ(music_status(), s.status) << s.message << " " << s.wparam;
  }
  pk_snd_free(sound);
}

TEST_F(SoundLayer, SoundMenuIsCheckedAndGreyedWhileTheDeviceOpens) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "SoundMenuTest";
  bool registered = RegisterClassA(&wc) != 0;
  HWND window = CreateWindowExA(0, "SoundMenuTest", "sound menu", WS_POPUP, 0, 0, 64, 64, nullptr,
                                nullptr, nullptr, nullptr);
  if (!window) GTEST_SKIP() << "no window on this display";
  HMENU bar = CreateMenu(), sound_menu = CreatePopupMenu(), quality = CreatePopupMenu();
  AppendMenuA(bar, MF_POPUP, uintptr_t(CreatePopupMenu()), "File");
  AppendMenuA(bar, MF_POPUP, uintptr_t(CreatePopupMenu()), "Display");
  AppendMenuA(bar, MF_POPUP, uintptr_t(sound_menu), "Sound");
  AppendMenuA(sound_menu, MF_STRING, PK_SND_CMD_MUSIC, "Music");
  AppendMenuA(sound_menu, MF_STRING, PK_SND_CMD_EFFECTS, "Effects");
  AppendMenuA(sound_menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(sound_menu, MF_POPUP, uintptr_t(quality), "Quality");
  for (int id = PK_SND_CMD_QUALITY_0; id <= PK_SND_CMD_QUALITY_8; ++id)
    AppendMenuA(quality, MF_STRING, id, "q");
  SetMenu(window, bar);
  pk_dsp_state.main_window = window;
  auto checked = [&](int id) { return (GetMenuState(bar, id, MF_BYCOMMAND) & MF_CHECKED) != 0; };
  auto greyed = [&] { return (GetMenuState(bar, 2, MF_BYPOSITION) & MF_GRAYED) != 0; };

  // A device that cannot be opened leaves the menu grey.
  pf_dsound_fail_next("create", 1);
  EXPECT_EQ(start(2, 3), 0);
  EXPECT_TRUE(greyed());
  stop();

  ASSERT_EQ(start(2, 3), 1);
  EXPECT_FALSE(greyed());
  EXPECT_TRUE(checked(PK_SND_CMD_MUSIC));
  EXPECT_TRUE(checked(PK_SND_CMD_EFFECTS));
  EXPECT_EQ((std::vector<bool>{checked(51003), checked(51004), checked(51005)}),
            (std::vector<bool>{false, true, false}));
  pk_snd_wnd_proc(window, WM_COMMAND, PK_SND_CMD_QUALITY_0, 0);
  pk_snd_wnd_proc(window, WM_COMMAND, PK_SND_CMD_EFFECTS, 0);
  EXPECT_EQ((std::vector<bool>{checked(51003), checked(51004), checked(51005)}),
            (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(checked(PK_SND_CMD_EFFECTS));
  pk_snd_set_interpolation(3);  // not a quality: none
  EXPECT_TRUE(checked(51003));
  EXPECT_EQ(interpolation.load(), 0);
  stop();
  pk_dsp_state.main_window = nullptr;
  DestroyWindow(window);
  if (registered) UnregisterClassA("SoundMenuTest", nullptr);
}

TEST_F(SoundLayer, TheEndEmptiesTheEnginesPoolsAndSaysWhenOneKeptBlocks) {
  ASSERT_EQ(start(), 1);
  ASSERT_NE(snd.music_pool, nullptr);
  stop();
  EXPECT_EQ(boxes.count(), 0u) << "the musics and the engine's arrays go first";
  ASSERT_EQ(start(), 1);
  MOD_POOL* pool = snd.music_pool;
  void* kept = mod_pool_alloc(pool, 64, 8, 0);
  ASSERT_NE(kept, nullptr);
  stop();
  ASSERT_EQ(boxes.count(), 1u);
  EXPECT_EQ(boxes[0].text, "Not all memory was freed.");
  EXPECT_EQ(boxes[0].caption, "ERROR");
  // The pool is left as it was.
  EXPECT_EQ(mod_pool_release(pool, kept), 1);
  EXPECT_EQ(mod_pool_destroy(pool), 1);
}
