// The system layer: accessibility keys for the program's life, the DirectX
// probe, and the video-mode list from the system's display settings.
#include <cstring>

#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "platform/win_kernel.h"
#include "platform/win_user.h"

// Switches the sticky and filter keys off and later gives the user's settings back, derives a
// DirectX version from the Windows version, and fills the mode list in pk_dsp_state. pk_sys_init
// saves the settings before changing them and pk_sys_deinit writes back what was saved, so a
// successful init needs a matching deinit. The enumeration filters by the init record's minimum
// size and by screen_depth, which therefore have to be set before it runs.
static STICKYKEYS saved_sticky;
static FILTERKEYS saved_filter;
// Only settings that were read are given back.
static bool sticky_saved = false;
static bool filter_saved = false;

// On 0 the message has been shown and the key settings are already restored. The optional info is
// filled in either case.
int pk_sys_init(PK_SYS_INFO* info) {
  saved_sticky = STICKYKEYS{};
  saved_sticky.cbSize = PF_STICKYKEYS_SIZE;
  sticky_saved = SystemParametersInfoA(SPI_GETSTICKYKEYS, PF_STICKYKEYS_SIZE, &saved_sticky, 0) != 0;
  STICKYKEYS sticky_off{PF_STICKYKEYS_SIZE, 0};
  SystemParametersInfoA(SPI_SETSTICKYKEYS, PF_STICKYKEYS_SIZE, &sticky_off, 0);

  saved_filter = FILTERKEYS{};
  saved_filter.cbSize = PF_FILTERKEYS_SIZE;
  filter_saved = SystemParametersInfoA(SPI_GETFILTERKEYS, PF_FILTERKEYS_SIZE, &saved_filter, 0) != 0;
  FILTERKEYS filter_off{PF_FILTERKEYS_SIZE, 0, 0, 0, 0, 0};
  SystemParametersInfoA(SPI_SETFILTERKEYS, PF_FILTERKEYS_SIZE, &filter_off, 0);

  int32_t version = 0, platform = 0;
  pk_sys_directx_version_get(&version, &platform);
  if (info) {
    info->directx_version = version;
    info->platform = platform;
  }
  // Only the probe's results 0x501 and 0x701 pass; NT 4 gets 0x300 at best.
  if (version >= 0x500 && (platform == PK_SYS_PLATFORM_9X || platform == PK_SYS_PLATFORM_2000))
    return 1;
  pk_dsp_message_box(
      "Sorry, but this program requires Direct/X 5.0 or newer to be installed on a Windows 9x or "
      "Windows 2000 system. Click Ok to exit.",
      nullptr, 0);
  // The program ends here: the user's settings go back now.
  pk_sys_deinit();
  return 0;
}

void pk_sys_deinit(void) {
  if (sticky_saved) SystemParametersInfoA(SPI_SETSTICKYKEYS, PF_STICKYKEYS_SIZE, &saved_sticky, 0);
  if (filter_saved) SystemParametersInfoA(SPI_SETFILTERKEYS, PF_FILTERKEYS_SIZE, &saved_filter, 0);
  // Cleared so that a second call does not write old settings over newer ones.
  sticky_saved = filter_saved = false;
}

// DirectInput is there when its library loads and has its entry point.
static bool directinput_found() {
  HMODULE dinput = LoadLibraryA("DINPUT.DLL");
  if (!dinput) {
    OutputDebugStringA("Couldn't LoadLibrary DInput\r\n");
    return false;
  }
  bool found = GetProcAddress(dinput, "DirectInputCreateA") != nullptr;
  if (!found) OutputDebugStringA("Couldn't GetProcAddress DInputCreate\r\n");
  FreeLibrary(dinput);
  return found;
}

// Either pointer may be null. Only NT 4 is looked at more closely, through DirectInput; when the
// Windows version cannot be read, both results are 0.
void pk_sys_directx_version_get(int32_t* version, int32_t* platform) {
  int32_t v = 0, p = 0;
  OSVERSIONINFOA os{};
  os.dwOSVersionInfoSize = PF_OSVERSIONINFO_SIZE;
  if (GetVersionExA(&os)) {
    if (os.dwPlatformId == VER_PLATFORM_WIN32_NT) {
      p = PK_SYS_PLATFORM_NT4;
      if (os.dwMajorVersion < 4) {
        p = PK_SYS_PLATFORM_NONE;
      } else if (os.dwMajorVersion == 4) {
        v = directinput_found() ? 0x300 : 0x200;
      } else {
        p = PK_SYS_PLATFORM_2000;
        v = 0x701;
      }
    } else {
      p = PK_SYS_PLATFORM_9X;
      // On Windows 9x the high word of the build number repeats the major and minor version, so
      // only the low word is compared.
      if ((os.dwBuildNumber & 0xFFFFu) > 1353) {
        v = 0x501;
      } else {
        // The step probe starts with DirectDraw's library, and no such
        // library exists here: the probe ends at its first step.
        HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
        if (ddraw) FreeLibrary(ddraw);
        v = 0;
        p = PK_SYS_PLATFORM_NONE;
      }
    }
  }
  if (version) *version = v;
  if (platform) *platform = p;
}

int pk_sys_display_modes_enumerate(void) {
  PK_DSP_STATE& s = pk_dsp_state;
  if (!s.modes) {
    s.modes = static_cast<PK_VIDEO_MODE*>(pk_mem_calloc(50, sizeof(PK_VIDEO_MODE)));
    if (!s.modes) return 0;
    s.mode_capacity = 50;
    s.mode_count = 0;
  }
  // Without an init record the minimum is 0 and no mode is dropped for its size.
  int min_width = s.init ? s.init->min_width : 0;
  int min_height = s.init ? s.init->min_height : 0;

  DEVMODEA desktop{};
  desktop.dmSize = sizeof(desktop);
  // When the current settings cannot be read, the minimum size and screen_depth stand in as the
  // desktop mode to look for.
  if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &desktop)) {
    desktop.dmPelsWidth = DWORD(min_width);
    desktop.dmPelsHeight = DWORD(min_height);
    desktop.dmBitsPerPel = DWORD(s.screen_depth);
  }
  DEVMODEA mode{};
  mode.dmSize = sizeof(mode);
  for (DWORD n = 0; EnumDisplaySettingsA(nullptr, n, &mode); ++n) {
    // Skipped modes take no place in the list, so its indexes are not the system's mode numbers.
    if (int(mode.dmBitsPerPel) < s.screen_depth || int(mode.dmPelsWidth) < min_width ||
        int(mode.dmPelsHeight) < min_height)
      continue;
    if (s.mode_count >= s.mode_capacity) {
      // The list's count is 16-bit: it stops growing there.
      if (s.mode_capacity + 10 > 0x7FFF) break;
      // Held apart from s.modes, so a failed growth keeps the pointer to the modes found so far.
      // With 50 places, the 51st mode makes it 60.
      auto* grown = static_cast<PK_VIDEO_MODE*>(
          pk_mem_realloc(s.modes, size_t(s.mode_capacity + 10) * sizeof(PK_VIDEO_MODE)));
      if (!grown) break;
      std::memset(grown + s.mode_capacity, 0, 10 * sizeof(PK_VIDEO_MODE));
      s.modes = grown;
      s.mode_capacity += 10;
    }
    PK_VIDEO_MODE& entry = s.modes[s.mode_count];
    entry = PK_VIDEO_MODE{};
    entry.width = int32_t(mode.dmPelsWidth);
    entry.height = int32_t(mode.dmPelsHeight);
    entry.bpp = int16_t(mode.dmBitsPerPel);
    entry.refresh = int32_t(mode.dmDisplayFrequency);
    entry.flags = int32_t(mode.dmDisplayFlags);
    if (mode.dmBitsPerPel == desktop.dmBitsPerPel && mode.dmPelsWidth == desktop.dmPelsWidth &&
        mode.dmPelsHeight == desktop.dmPelsHeight) {
      // The refresh rate is not compared, so several modes can match; the last match sets all four
      // indexes.
      s.current_mode = s.desktop_mode = s.windowed_mode = s.fullscreen_mode = s.mode_count;
    }
    ++s.mode_count;
  }
  return s.current_mode >= 0 ? 1 : 0;
}

// Needs an exact match in size and depth and ignores the refresh rate. A list that was not made
// yet gives 0.
int pk_sys_display_mode_exists(int width, int height, int depth) {
  const PK_DSP_STATE& s = pk_dsp_state;
  for (int i = 0; s.modes && i < s.mode_count; ++i)
    if (s.modes[i].width == width && s.modes[i].height == height && s.modes[i].bpp == depth) return 1;
  return 0;
}
