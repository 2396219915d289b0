// Sound layer: the device and its primary format, the [Sound] settings, the
// setters and switches kept in step with the host's variables and the Sound
// menu, and the window hook.
#include <algorithm>
#include <cmath>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"
#include "sound/snd_internal.h"

SND_STATE snd;
std::recursive_mutex snd_effect_lock;

static const char* const k_messages[] = {
    "Could not create DirectSound Object",
    "Could not set cooperate level",
    "Could not release DirectSound Object",
    "Null sound",
    "Unable to set current position",
    "Play error",
    "Stop error",
    "No sound buffer",
    "Could not release sound buffer",
    "Could not set volume",
    "Unable to allocate sound",
    "Unable to load wave",
    "Could not unlock sound buffer",
    "Sound not lock sound buffer",
    "Could not create secondary buffer",
    "Could not create stream buffer",
    "Null pointer to DirectSoundObj",
    "Sound stack overflow",
    "Sound stack underflow",
    "Could not open wave file",
    "This file is not in RIFF format",
    "This file is not on WAVE format",
    "This file is not in MicroSoft PCM format",
    "This file contains an invalid data chunk",
    "Could not get channel status",
    "MP3 List file doesn't exists",
    "No MP3 files in the MP3 list file",
    "Could not set pan",
};

static const int k_rates[] = {44100, 22050, 11025};

void snd_report(int code, const char* name) {
  if (name) pk_error_set_text("%s", name);
  pk_error_report(snd.init, snd.module, code);
}

void snd_name(void* block, const char* name) {
  if (block && snd.init && snd.init->report_errors) pk_mem_name(block, name);
}

static void host(PK_SND_FLAG* flag, int value) {
  if (flag) flag->store(value);
}

static void box(const char* text, const char* caption) { pk_dsp_message_box(text, caption, 0); }

LONG snd_volume_mb(int own) {
  if (!snd.effects_on) return DSBVOLUME_MIN;
  int d = own * snd.sound_volume / 100;
  if (d >= 100) return 0;
  if (d <= 0) return DSBVOLUME_MIN;
  // d / 100 in floating point: an integer quotient would be 0.
  LONG mb = static_cast<LONG>(2000.0 * std::log10(d / 100.0));
  return std::clamp<LONG>(mb, DSBVOLUME_MIN, 0);
}

LONG snd_pan_mb(int pan) {
  if (pan <= -100) return DSBPAN_LEFT;
  if (pan >= 100) return DSBPAN_RIGHT;
  if (pan == 0) return 0;
  if (pan < 0) return std::max<LONG>(static_cast<LONG>(2000.0 * std::log10((pan + 100) / 100.0)),
                                     DSBPAN_LEFT);
  return std::min<LONG>(static_cast<LONG>(-2000.0 * std::log10((100 - pan) / 100.0)),
                        DSBPAN_RIGHT);
}

void snd_apply_volumes(void) {
  std::lock_guard<std::recursive_mutex> guard(snd_effect_lock);
  if (!snd.effects) return;
  for (int i = 0; i < snd.effect_size; ++i) {
    PK_SOUND* s = snd.effects[i];
    if (s && s->buffer) s->buffer->SetVolume(snd_volume_mb(snd.effect_volumes[i]));
  }
}

// A channel is unavailable without a device or when its array could not be
// made; while the settings are read before the device, both count as there.
static bool music_unavailable() { return !snd.settings_only && (!snd.ready || !snd.musics); }
static bool effects_unavailable() { return !snd.settings_only && (!snd.ready || !snd.effects); }

int snd_music_type(int index) {
  if (!snd.musics || index < 1 || index > snd.music_size) return SND_MUSIC_FREE;
  return snd.musics[index - 1].type;
}

int snd_output_format_byte(void) {
  return (snd.format.channels == 2 ? 2 : 0) + (snd.format.bits == 16 ? 17 : 0) + snd.interpolation;
}

// ---------------------------------------------------------------------------
// Settings

void pk_snd_load_settings(void) {
  const char* path = pk_io_ini_get_path();
  PK_SND_INIT* in = snd.init;
  if (!path || !in) return;
  // A missing key keeps the host's value (the layer's own for a volume the
  // host shows as off or unavailable).
  auto read = [&](const char* key, int fallback) {
    int value = 0;
    return pk_io_ini_get_int("Sound", key, &value, path) > 0 ? value : fallback;
  };
  auto current = [](PK_SND_FLAG* flag, int own) { return flag && flag->load() >= 0 ? flag->load() : own; };
  snd.music_on = read("DigitalMusic", current(in->music_on, snd.music_on)) != 0;
  host(in->music_on, snd.music_on);
  snd.effects_on = read("SoundEffects", current(in->effects_on, snd.effects_on)) != 0;
  host(in->effects_on, snd.effects_on);
  int music_volume = read("MusicVolume", current(in->music_volume, snd.music_volume));
  if (snd.music_on) {
    pk_snd_set_music_volume(music_volume);
  } else {
    snd.music_volume = std::clamp(music_volume, 0, 100);
    host(in->music_volume, -2);
  }
  int sound_volume = read("SoundVolume", current(in->sound_volume, snd.sound_volume));
  if (snd.effects_on) {
    pk_snd_set_sound_volume(sound_volume);
  } else {
    snd.sound_volume = std::clamp(sound_volume, 0, 100);
    host(in->sound_volume, -2);
  }
  pk_snd_set_interpolation(read("Interpolation", current(in->interpolation, snd.interpolation)));
}

// The layer's own volumes are saved: the host's read -2 while a channel is
// off, which would come back as a silent 0.
void pk_snd_save_settings(void) {
  const char* path = pk_io_ini_get_path();
  if (!path) return;
  pk_io_ini_set_int("Sound", "DigitalMusic", snd.music_on ? 1 : 0, path);
  pk_io_ini_set_int("Sound", "SoundEffects", snd.effects_on ? 1 : 0, path);
  pk_io_ini_set_int("Sound", "MusicVolume", snd.music_volume, path);
  pk_io_ini_set_int("Sound", "SoundVolume", snd.sound_volume, path);
  pk_io_ini_set_int("Sound", "Interpolation", snd.interpolation, path);
}

// ---------------------------------------------------------------------------
// Setters and switches

void pk_snd_set_music_volume(int volume) {
  if (!snd.init) return;
  if (music_unavailable()) {
    host(snd.init->music_volume, -1);
    return;
  }
  if (!snd.music_on) pk_snd_toggle_music();
  snd.music_volume = std::clamp(volume, 0, 100);
  host(snd.init->music_volume, snd.music_volume);
  if (!snd.ready) return;
  int index = snd.current_music.load();
  int type = snd_music_type(index);
  if (type == SND_MUSIC_MODULE) snd_engine_volume(snd.music_volume * 131072 / 100);
  if (type == SND_MUSIC_MP3) snd_mp3_volume(snd.musics[index - 1].pointer, snd.music_volume);
}

void pk_snd_set_sound_volume(int volume) {
  if (!snd.init) return;
  if (effects_unavailable()) {
    host(snd.init->sound_volume, -1);
    return;
  }
  if (!snd.effects_on) pk_snd_toggle_effects();
  snd.sound_volume = std::clamp(volume, 0, 100);
  if (snd.ready) snd_apply_volumes();
  host(snd.init->sound_volume, snd.sound_volume);
}

void pk_snd_set_interpolation(int interpolation) {
  if (!snd.init || (!snd.ready && !snd.settings_only)) return;
  if (interpolation != 0 && interpolation != 4 && interpolation != 8) interpolation = 0;
  snd.interpolation = interpolation;
  host(snd.init->interpolation, interpolation);
  if (!snd.ready) return;
  if (snd.music_on && snd_music_type(snd.current_music.load()) == SND_MUSIC_MODULE)
    snd_engine_format(snd_output_format_byte());
  pk_snd_update_menu();
}

int pk_snd_toggle_music(void) {
  if (!snd.ready || !snd.musics) return 0;
  if (snd.music_on) {
    snd.music_on = 0;
    pk_snd_music_pause(snd.current_music.load(), 1);
    host(snd.init->music_volume, -2);
  } else {
    // On first: starting a music asks whether music is on.
    snd.music_on = 1;
    if (snd.current_music.load()) {
      pk_snd_music_pause(snd.current_music.load(), 0);
    } else if (snd.playlist_count > 0) {
      pk_snd_music_play(pk_snd_music_load("NoName.mp3"));
    } else {
      pk_snd_music_play(snd.remembered_music.load());
    }
    pk_snd_set_music_volume(snd.music_volume);
  }
  pk_snd_update_menu();
  host(snd.init->music_on, snd.music_on);
  return snd.music_on;
}

int pk_snd_toggle_effects(void) {
  if (!snd.ready || !snd.effects) return 0;
  snd.effects_on = !snd.effects_on;
  host(snd.init->sound_volume, snd.effects_on ? snd.sound_volume : -2);
  snd_apply_volumes();
  pk_snd_update_menu();
  host(snd.init->effects_on, snd.effects_on);
  return snd.effects_on;
}

void pk_snd_update_menu(void) {
  if (snd.sound_menu) {
    CheckMenuItem(snd.sound_menu, PK_SND_CMD_MUSIC,
                  MF_BYCOMMAND | (snd.music_on ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(snd.sound_menu, PK_SND_CMD_EFFECTS,
                  MF_BYCOMMAND | (snd.effects_on ? MF_CHECKED : MF_UNCHECKED));
  }
  if (snd.quality_menu) {
    const int items[][2] = {{PK_SND_CMD_QUALITY_0, 0}, {PK_SND_CMD_QUALITY_4, 4},
                            {PK_SND_CMD_QUALITY_8, 8}};
    for (const auto& item : items)
      CheckMenuItem(snd.quality_menu, UINT(item[0]),
                    MF_BYCOMMAND | (snd.interpolation == item[1] ? MF_CHECKED : MF_UNCHECKED));
  }
}

// ---------------------------------------------------------------------------
// Window hook

// Coming back plays the music buffer again and sets every effect's volume
// from the settings as they stand: effects switched off stay off.
static void set_active(int active) {
  snd.active = active;
  host(snd.init->music_running, active);
  if (!snd.ready || !snd.music_buffer) return;
  if (active) {
    snd.music_buffer->Play(0, 0, DSBPLAY_LOOPING);
    snd_apply_volumes();
  } else {
    snd.music_buffer->Stop();
  }
}

LRESULT pk_snd_wnd_proc(HWND, UINT message, WPARAM wparam, LPARAM) {
  if (!snd.init) return 1;
  switch (message) {
    case WM_ACTIVATE:
      // The low word is the state; the high word only says minimised.
      set_active(LOWORD(wparam) != WA_INACTIVE ? 1 : 0);
      break;
    case WM_KEYDOWN:
      if (!snd.ready) break;
      if (wparam == VK_F2) pk_snd_toggle_music();
      if (wparam == VK_F3) pk_snd_toggle_effects();
      break;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case PK_SND_CMD_MUSIC: pk_snd_toggle_music(); break;
        case PK_SND_CMD_EFFECTS: pk_snd_toggle_effects(); break;
        case PK_SND_CMD_QUALITY_0: pk_snd_set_interpolation(0); break;
        case PK_SND_CMD_QUALITY_4: pk_snd_set_interpolation(4); break;
        case PK_SND_CMD_QUALITY_8: pk_snd_set_interpolation(8); break;
        default: break;
      }
      break;
    case WM_SYSCOMMAND:
      if ((wparam == SC_RESTORE || wparam == SC_DRAGMOVE) && !snd.active) set_active(1);
      else if (wparam == SC_MINIMIZE && snd.active) set_active(0);
      break;
    default:
      break;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Start and end

static void reset_state(PK_SND_INIT* init) {
  snd.init = init;
  snd.ready = 0;
  snd.settings_only = 0;
  snd.device = nullptr;
  snd.primary = nullptr;
  snd.format = PK_SND_FORMAT{};
  snd.music_on = 1;
  snd.effects_on = 1;
  snd.music_volume = 75;
  snd.sound_volume = 75;
  snd.interpolation = 0;
  snd.active = 0;
  snd.sound_menu = snd.quality_menu = nullptr;
  snd.effects = nullptr;
  snd.effect_volumes = nullptr;
  snd.effect_size = snd.effect_count = 0;
  snd.music_buffer = nullptr;
  snd.mix = nullptr;
  snd.mix_bytes = snd.segment_bytes = 0;
  snd.musics = nullptr;
  snd.music_size = 0;
  snd.music_pool = nullptr;
  snd.current_music = 0;
  snd.remembered_music = 0;
  snd.next_segment = 0;
  snd.busy = 0;
  snd.ended = 1;
  snd.playlist_count = 0;
  snd.semaphore = nullptr;
}

static void release_device() {
  if (snd.music_buffer) {
    snd.music_buffer->Stop();
    snd.music_buffer->Release();
    snd.music_buffer = nullptr;
  }
  if (snd.primary) snd.primary->Release();
  if (snd.device) snd.device->Release();
  snd.primary = nullptr;
  snd.device = nullptr;
}

static int no_device(const char* text) {
  if (text) box(text, "Terminating");
  host(snd.init->music_volume, -1);
  host(snd.init->sound_volume, -1);
  release_device();
  return 0;
}

int pk_snd_init(PK_SND_INIT* init) {
  reset_state(init);
  snd.module = pk_error_register("Sound", k_messages);
  if (!init) return 0;
  // 1.
  host(init->music_running, snd.active);
  // 2. The settings are only stored now and take effect once the device is
  // open.
  snd.settings_only = 1;
  pk_snd_load_settings();
  snd.settings_only = 0;
  // 3.
  HWND window = pk_dsp_state.main_window;
  HMENU bar = nullptr;
  if (init->sound_menu) {
    bar = GetMenu(window);
    snd.sound_menu = GetSubMenu(bar, init->sound_menu);
    if (init->quality_submenu) snd.quality_menu = GetSubMenu(snd.sound_menu, init->quality_submenu);
    pk_snd_update_menu();
    EnableMenuItem(bar, UINT(init->sound_menu), MF_BYPOSITION | MF_GRAYED);
  }
  // 4.
  if (FAILED(DirectSoundCreate(nullptr, &snd.device, nullptr))) {
    snd.device = nullptr;
    return no_device(nullptr);
  }
  // 5.
  if (FAILED(snd.device->SetCooperativeLevel(window, DSSCL_PRIORITY)))
    return no_device("SetCooperativeLevel failed");
  DSCAPS caps{};
  caps.dwSize = sizeof(caps);
  if (FAILED(snd.device->GetCaps(&caps))) return no_device("Get Sound Device description failed");
  DSBUFFERDESC primary{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
  if (FAILED(snd.device->CreateSoundBuffer(&primary, &snd.primary, nullptr))) {
    snd.primary = nullptr;
    return no_device("CreatePrimarySoundBuffer failed");
  }
  // 6.
  snd.format.bits = (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8;
  snd.format.channels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
  for (int rate : k_rates) {
    WAVEFORMATEX f = pf_pcm_format(DWORD(rate), snd.format.bits, snd.format.channels);
    if (SUCCEEDED(snd.primary->SetFormat(&f))) {
      if (!snd.format.highest_rate) snd.format.highest_rate = DWORD(rate);
      snd.format.lowest_rate = DWORD(rate);
    }
  }
  // A device that takes none of the rates cannot be mixed for.
  if (!snd.format.highest_rate) return no_device(nullptr);
  WAVEFORMATEX out = pf_pcm_format(snd.format.highest_rate, snd.format.bits, snd.format.channels);
  snd.primary->SetFormat(&out);
  snd.primary->Play(0, 0, DSBPLAY_LOOPING);
  // 7. / 8. One second in ten segments of whole frames.
  snd.segment_bytes = snd.format.highest_rate / SND_SEGMENTS * out.nBlockAlign;
  snd.mix_bytes = snd.segment_bytes * SND_SEGMENTS;
  create_buffer(&snd.music_buffer);
  snd_engine_start();
  snd.mix = static_cast<uint8_t*>(pk_mem_malloc(snd.mix_bytes));
  snd_name(snd.mix, "QMX output buffer");
  if (snd.mix) snd_fill_silence(snd.mix, snd.mix_bytes, snd.format.bits);
  // 9.
  snd.ready = 1;
  if (bar) {
    EnableMenuItem(bar, UINT(init->sound_menu), MF_BYPOSITION | MF_ENABLED);
    DrawMenuBar(window);
  }
  // 10.
  snd.effects = static_cast<PK_SOUND**>(pk_mem_calloc(10, sizeof(PK_SOUND*)));
  snd_name(snd.effects, "Sound Effect Array");
  if (!snd.effects) {
    box("Sound effect buffer allocation error", "Sound Effects Disabled");
    host(init->sound_volume, -1);
    return 1;
  }
  snd.effect_volumes = static_cast<int32_t*>(pk_mem_calloc(10, sizeof(int32_t)));
  snd_name(snd.effect_volumes, "Sound Effect Volume Array");
  if (!snd.effect_volumes) {
    pk_mem_free(snd.effects);
    snd.effects = nullptr;
    box("Sound effect volume buffer allocation error", "Sound Effects Disabled");
    host(init->sound_volume, -1);
    return 1;
  }
  snd.effect_size = 10;
  snd.musics = static_cast<SND_MUSIC_ENTRY*>(pk_mem_calloc(10, sizeof(SND_MUSIC_ENTRY)));
  snd_name(snd.musics, "Module Type Array");
  if (!snd.musics) {
    box("Module list array allocation error", "Music Disabled");
    host(init->music_volume, -1);
    return 1;
  }
  snd.music_size = 10;
  // 11.
  snd.semaphore = CreateMutexA(nullptr, FALSE, nullptr);
  if (!snd.semaphore)
    box("Couldn't create sound semaphore\nThis could cause trouble when changing music",
        "Sound Effects Warning");
  return 1;
}

int pk_snd_deinit(void) {
  if (!snd.ready) return 0;
  snd_stream_stop();
  snd_once_end_all();
  snd.current_music = 0;
  pk_snd_save_settings();
  // The musics go while the engine that plays them is still there, the
  // engine while its pool can still be emptied.
  snd_playlist_free();
  if (snd.musics) {
    for (int i = 0; i < snd.music_size; ++i)
      if (snd.musics[i].type != SND_MUSIC_FREE) pk_snd_music_free(i + 1);
    pk_mem_free(snd.musics);
    snd.musics = nullptr;
    snd.music_size = 0;
  }
  if (!snd_engine_end()) box("Not all memory was freed.", "ERROR");
  pk_mem_free(snd.mix);
  snd.mix = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(snd_effect_lock);
    pk_mem_free(snd.effects);
    pk_mem_free(snd.effect_volumes);
    snd.effects = nullptr;
    snd.effect_volumes = nullptr;
    snd.effect_size = snd.effect_count = 0;
  }
  if (snd.semaphore) CloseHandle(snd.semaphore);
  snd.semaphore = nullptr;
  release_device();
  snd.ready = 0;
  return 1;
}
