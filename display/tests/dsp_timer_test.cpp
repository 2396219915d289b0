// The display layer's timer, the system checks and the mode list from the
// system's display settings.
#include <atomic>
#include <vector>

#include "core/pk_mem.h"
#include "display/tests/dsp_init_fixture.h"
#include "platform/mmsystem.h"
#include "platform/win_kernel.h"

namespace {

std::atomic<int> g_ticks{0};
void tick(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  if (user == 0) ++g_ticks;
}

TEST_F(DspTest, TimerTicksUntilDeinitWhichClearsTheIdAndEndsItsPeriod) {
  int periods = pf_timer_periods_begun();
  g_ticks = 0;
  UINT id = pk_dsp_timer_init(tick, 10);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(pf_timer_periods_begun(), periods + 1);
  for (int i = 0; i < 300 && g_ticks < 3; ++i) Sleep(10);
  EXPECT_GE(g_ticks, 3) << "ticks arrived";
  pk_dsp_timer_deinit(&id);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(pf_timer_periods_begun(), periods);
  int stopped_at = g_ticks;
  Sleep(40);
  EXPECT_EQ(g_ticks, stopped_at);

  pk_dsp_timer_deinit(&id);  // a word holding 0: nothing to end
  EXPECT_EQ(pf_timer_periods_begun(), periods);
  EXPECT_TRUE(dsp_boxes().empty());
}

TEST_F(DspTest, TimerThatCannotStartIsFatal) {
  int periods = pf_timer_periods_begun();
  EXPECT_EQ(pk_dsp_timer_init(nullptr, 10), 0u);
  ASSERT_EQ(dsp_boxes().size(), 1u);
  EXPECT_EQ(dsp_boxes()[0], "Timer Init failed. You should restart Windows and try again");
  EXPECT_EQ(pf_timer_periods_begun(), periods) << "the period begun for it is ended";
}

OSVERSIONINFOA version(DWORD platform, DWORD major, DWORD build) {
  OSVERSIONINFOA v{};
  v.dwOSVersionInfoSize = PF_OSVERSIONINFO_SIZE;
  v.dwPlatformId = platform;
  v.dwMajorVersion = major;
  v.dwBuildNumber = build;
  return v;
}

TEST_F(DspTest, DirectXProbeAndTheSupportedSystems) {
  struct Case {
    const char* name;
    bool overridden;
    OSVERSIONINFOA os;
    int32_t version, platform;
    int supported;
  } cases[] = {
      {"this platform", false, {}, 0x701, PK_SYS_PLATFORM_2000, 1},
      {"Windows 2000", true, version(VER_PLATFORM_WIN32_NT, 5, 2195), 0x701, PK_SYS_PLATFORM_2000, 1},
      {"NT 4 without DirectInput", true, version(VER_PLATFORM_WIN32_NT, 4, 1381), 0x200,
       PK_SYS_PLATFORM_NT4, 0},
      {"NT 3", true, version(VER_PLATFORM_WIN32_NT, 3, 0), 0, PK_SYS_PLATFORM_NONE, 0},
      {"9x past build 1353", true, version(VER_PLATFORM_WIN32_WINDOWS, 4, 0x040A0000u | 1354),
       0x501, PK_SYS_PLATFORM_9X, 1},
      {"9x without DirectDraw", true, version(VER_PLATFORM_WIN32_WINDOWS, 4, 950), 0,
       PK_SYS_PLATFORM_NONE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dsp_boxes().clear();
    pf_version_override(c.overridden ? &c.os : nullptr);
    PK_SYS_INFO info{};
    EXPECT_EQ(pk_sys_init(&info), c.supported);
    EXPECT_EQ(info.directx_version, c.version);
    EXPECT_EQ(info.platform, c.platform);
    EXPECT_EQ(dsp_boxes().size(), c.supported ? 0u : 1u);
    if (!c.supported) {
      EXPECT_EQ(dsp_boxes()[0],
                "Sorry, but this program requires Direct/X 5.0 or newer to be installed on a Windows "
                "9x or Windows 2000 system. Click Ok to exit.");
    }
    pk_sys_deinit();
  }
  pf_version_override(nullptr);
}

TEST_F(DspTest, AccessibilityKeysAreOffForTheProgramsLifeAndComeBackAfter) {
  STICKYKEYS user_sticky{PF_STICKYKEYS_SIZE, 0x1FE};
  FILTERKEYS user_filter{PF_FILTERKEYS_SIZE, 0x7E, 1000, 500, 100, 20};
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETSTICKYKEYS, PF_STICKYKEYS_SIZE, &user_sticky, 0));
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETFILTERKEYS, PF_FILTERKEYS_SIZE, &user_filter, 0));
  auto read = [] {
    STICKYKEYS sk{PF_STICKYKEYS_SIZE, 0};
    FILTERKEYS fk{PF_FILTERKEYS_SIZE, 0, 0, 0, 0, 0};
    SystemParametersInfoA(SPI_GETSTICKYKEYS, PF_STICKYKEYS_SIZE, &sk, 0);
    SystemParametersInfoA(SPI_GETFILTERKEYS, PF_FILTERKEYS_SIZE, &fk, 0);
    return std::make_pair(sk, fk);
  };
  PK_SYS_INFO info{};
  ASSERT_EQ(pk_sys_init(&info), 1);
  auto [sk_on, fk_on] = read();
  EXPECT_EQ(sk_on.dwFlags, 0u);
  EXPECT_EQ(fk_on.dwFlags | fk_on.iWaitMSec | fk_on.iDelayMSec | fk_on.iRepeatMSec | fk_on.iBounceMSec, 0u);
  pk_sys_deinit();
  auto [sk, fk] = read();
  EXPECT_EQ(sk.dwFlags, user_sticky.dwFlags);
  EXPECT_EQ(fk.dwFlags, user_filter.dwFlags);
  EXPECT_EQ(fk.iWaitMSec, user_filter.iWaitMSec);
  EXPECT_EQ(fk.iBounceMSec, user_filter.iBounceMSec);

  // A failed start gives them back at once.
  OSVERSIONINFOA nt3 = version(VER_PLATFORM_WIN32_NT, 3, 0);
  pf_version_override(&nt3);
  EXPECT_EQ(pk_sys_init(&info), 0);
  pf_version_override(nullptr);
  EXPECT_EQ(read().first.dwFlags, user_sticky.dwFlags);
}

TEST_F(DspTest, SystemModeListKeepsModesAtLeastTheMinimumAndFindsTheDesktop) {
  DEVMODEA desktop{};
  if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &desktop)) GTEST_SKIP() << "no display";
  PK_DSP_INIT init{};
  init.min_width = 320;
  init.min_height = 200;
  pk_dsp_state.init = &init;
  ASSERT_EQ(pk_sys_display_modes_enumerate(), 1);
  ASSERT_GT(pk_dsp_state.mode_count, 0);
  for (int i = 0; i < pk_dsp_state.mode_count; ++i) {
    const PK_VIDEO_MODE& m = pk_dsp_state.modes[i];
    EXPECT_GE(m.width, 320);
    EXPECT_GE(m.height, 200);
    EXPECT_GE(m.bpp, 8);
  }
  const PK_VIDEO_MODE& d = pk_dsp_state.modes[pk_dsp_state.desktop_mode];
  EXPECT_EQ(d.width, int32_t(desktop.dmPelsWidth));
  EXPECT_EQ(d.height, int32_t(desktop.dmPelsHeight));
  EXPECT_EQ(d.bpp, int16_t(desktop.dmBitsPerPel));
  EXPECT_EQ(pk_dsp_state.current_mode, pk_dsp_state.desktop_mode);
  EXPECT_EQ(pk_sys_display_mode_exists(d.width, d.height, d.bpp), 1);
  EXPECT_EQ(pk_sys_display_mode_exists(d.width, d.height, d.bpp + 1), 0);
  pk_mem_free(pk_dsp_state.modes);
  pk_dsp_state.modes = nullptr;
}

DEVMODEA setting(DWORD width, DWORD height, DWORD depth, DWORD refresh) {
  DEVMODEA m{};
  m.dmSize = sizeof(m);
  m.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
  m.dmPelsWidth = width;
  m.dmPelsHeight = height;
  m.dmBitsPerPel = depth;
  m.dmDisplayFrequency = refresh;
  return m;
}

TEST_F(DspTest, SystemModeListFiltersGrowsByTenAndTakesTheLastDesktopEntry) {
  DEVMODEA desktop = setting(800, 600, 32, 60);
  std::vector<DEVMODEA> modes = {
      setting(640, 480, 32, 60),  setting(640, 480, 32, 75),  // refresh rates: both kept
      setting(320, 200, 32, 60),                              // below the minimum size
      setting(800, 600, 4, 60),                               // below the screen depth
      setting(800, 600, 32, 60),  setting(800, 600, 32, 60),  // the desktop twice: the later wins
  };
  for (int i = 0; i < 49; ++i) modes.push_back(setting(1024, 768, 32, DWORD(i)));
  pf_display_settings_override(&desktop, modes.data(), int(modes.size()));
  PK_DSP_INIT init{};
  init.min_width = 640;
  init.min_height = 480;
  pk_dsp_state.init = &init;
  EXPECT_EQ(pk_sys_display_modes_enumerate(), 1);
  EXPECT_EQ(pk_dsp_state.mode_count, 53);
  EXPECT_EQ(pk_dsp_state.mode_capacity, 60);
  EXPECT_EQ(pk_dsp_state.modes[1].refresh, 75);
  EXPECT_EQ(pk_dsp_state.desktop_mode, 3);
  EXPECT_EQ(pk_dsp_state.current_mode, 3);
  EXPECT_EQ(pk_dsp_state.windowed_mode, 3);
  EXPECT_EQ(pk_dsp_state.fullscreen_mode, 3);
  EXPECT_EQ(pk_sys_display_mode_exists(320, 200, 32), 0);
  EXPECT_EQ(pk_sys_display_mode_exists(640, 480, 32), 1);
  pk_mem_free(pk_dsp_state.modes);
  pk_dsp_state.modes = nullptr;

  // A desktop that is not in the list: no current mode.
  DEVMODEA other = setting(1280, 1024, 32, 60);
  pf_display_settings_override(&other, modes.data(), 2);
  reset_state();
  pk_dsp_state.init = &init;
  EXPECT_EQ(pk_sys_display_modes_enumerate(), 0);
  pk_mem_free(pk_dsp_state.modes);
  pk_dsp_state.modes = nullptr;
  pf_display_settings_override(nullptr, nullptr, 0);
}

}  // namespace
