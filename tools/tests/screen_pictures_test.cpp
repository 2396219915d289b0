// The generated pictures of the screens around the game: a flag for each
// language the generated list names, the language and help screens'
// backgrounds and the attract mode's pictures, each loading at its size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/pk_img.h"

namespace {

namespace fs = std::filesystem;

// The abbreviations of the language list, in its order.
std::vector<std::string> abbreviations() {
  std::ifstream in(fs::path(PK_RUN_DIR) / "data/languages.txt", std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Abbreviation=", 0) == 0) out.push_back(line.substr(13));
  }
  return out;
}

// Width and height of a loaded picture, or {0, 0}.
std::pair<int, int> size_of(const std::string& name) {
  PK_BITMAP b = {};
  const std::string path = (fs::path(PK_RUN_DIR) / name).string();
  if (pk_bit_load(&b, path.c_str(), 0) != 1) return {0, 0};
  const std::pair<int, int> s{b.width, b.height};
  pk_bit_free(&b);
  return s;
}

TEST(ScreenPictures, EachLanguageHasItsFlagShapedAsTheScreenDrawsIt) {
  const std::vector<std::string> langs = abbreviations();
  ASSERT_EQ(langs.size(), 6u);
  for (const std::string& abbr : langs) {
    // Named as the language screen names it; the files are in lower case.
    const auto [w, h] = size_of("gfx/lngflags/flag_" + abbr + ".png");
    // Drawn 56 x 33: twice that, so it is scaled down, never stretched.
    EXPECT_EQ(w, 112) << abbr;
    EXPECT_EQ(h, 66) << abbr;
  }
}

TEST(ScreenPictures, BackgroundsLoadAtTheScreensSize) {
  for (const char* name : {"gfx/helpback.png", "gfx/helppage.png", "gfx/pics/title.png", "gfx/pics/gallery.png", "gfx/pics/credits.png"})
    EXPECT_EQ(size_of(name), std::make_pair(640, 480)) << name;
  for (int n = 1; n <= 10; n++)
    EXPECT_EQ(size_of("gfx/backgrou/" + std::to_string(n) + ".png"), std::make_pair(640, 480)) << n;
}

}  // namespace
