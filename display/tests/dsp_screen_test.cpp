// The DirectDraw path on a real X screen: the demo program opens the display
// full screen without a 3D interface, presents a picture, compares a
// screenshot of the screen with it pixel for pixel and checks that closing
// gives the desktop mode back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/wait.h>

namespace {

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Full screen in 16 and 32 bits, and in a window; "3d": opened for a 3D
// interface that was never installed, the display reports the default's
// call instead.
TEST(DspScreen, TheScreenShowsThePresentedPicture) {
  if (!have("xvfb-run") || !have("import")) GTEST_SKIP() << "needs xvfb-run and ImageMagick's import";
  for (const char* how : {"16", "32", "window", "3d"}) {
    SCOPED_TRACE(how);
    // A screen of its own, of a known size.
    std::string command = std::string("xvfb-run -a -s \"-screen 0 640x480x24\" env SDL_AUDIODRIVER=dummy ") +
                          PK_BINARY_DIR "/ddraw_demo \"\" " + how + " >/dev/null";
    // xvfb-run says 1 when its server did not start (another one took the
    // display number first): try again.
    int status = 1;
    for (int tries = 0; tries < 3 && status == 1; tries++) {
      int raw = std::system(command.c_str());
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    EXPECT_EQ(status, 0) << command;
  }
}

}  // namespace
