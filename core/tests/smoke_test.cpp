#include <gtest/gtest.h>

#include "platform/win_msgbox.h"

static int g_seen;
static int capture(const char*, const char*, unsigned) { ++g_seen; return IDOK; }

TEST(PlatformMessageBox, CaptureSeesEveryBox) {
  pf_set_message_box_capture(capture);
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDOK);
  pf_set_message_box_capture(nullptr);
  EXPECT_EQ(g_seen, 1);
}
