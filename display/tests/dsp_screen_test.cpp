// The DirectDraw path on a real X screen: the demo program opens the display
// full screen without a 3D interface, presents a picture, compares a
// screenshot of the screen with it pixel for pixel and checks that closing
// gives the desktop mode back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>

#include "platform/tests/private_display.h"

namespace {

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Full screen in 16 and 32 bits, and in a window; "3d": opened for a 3D
// interface that was never installed, the display reports the default's
// call instead.
TEST(DspScreen, TheScreenShowsThePresentedPicture) {
  if (!PrivateDisplay::available() || !have("import")) GTEST_SKIP() << "needs Xvfb and ImageMagick's import";
  for (const char* how : {"16", "32", "window", "3d"}) {
    SCOPED_TRACE(how);
    // A screen of its own, of a known size; whatever the demo then ends
    // with is its own result.
    PrivateDisplay display("640x480x24");
    ASSERT_FALSE(display.name().empty()) << "no X server started";
    std::string command = "env DISPLAY=" + display.name() + " SDL_AUDIODRIVER=dummy " PK_BINARY_DIR "/ddraw_demo \"\" " +
                          how + " >/dev/null";
    int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw)) << command << ": signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << command;
  }
}

}  // namespace
