// The generated sound effects: one canonical WAV per sample the game
// plays, short, loud enough, and starting and ending at silence without a
// jump (no click).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/game.h"

TEST(GeneratedSounds, EverySampleIsAShortCleanCanonicalWav) {
  int found = 0;
  for (const char* name : Sample_Files) {
    if (!name) continue;
    ++found;
    std::string path = std::string(PK_RUN_DIR) + "/" + name;
    std::replace(path.begin(), path.end(), '\\', '/');
    SCOPED_TRACE(path);
    std::ifstream in(path, std::ios::binary);
    std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(f.size(), 44u);
    auto u32 = [&](size_t at) {
      return uint32_t(uint8_t(f[at])) | uint32_t(uint8_t(f[at + 1])) << 8 |
             uint32_t(uint8_t(f[at + 2])) << 16 | uint32_t(uint8_t(f[at + 3])) << 24;
    };
    // The format chunk, then the data chunk straight after it: 44100 Hz,
    // 16-bit mono PCM.
    EXPECT_EQ(f.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), f.size() - 8);
    EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u32(20), 0x00010001u);  // PCM, one channel
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u32(28), 88200u);
    EXPECT_EQ(u32(32), 0x00100002u);  // block of 2, 16 bits
    EXPECT_EQ(f.substr(36, 4), "data");
    ASSERT_EQ(u32(40), f.size() - 44);
    std::vector<int> s;
    for (size_t i = 44; i + 1 < f.size(); i += 2) s.push_back(int16_t(uint8_t(f[i]) | uint8_t(f[i + 1]) << 8));
    double seconds = s.size() / 44100.0;
    EXPECT_GE(seconds, 0.04);
    EXPECT_LE(seconds, 1.5);
    int peak = 0;
    for (int v : s) peak = std::max(peak, std::abs(v));
    EXPECT_GE(peak, 20000);
    EXPECT_LE(peak, 23200);  // -3 dB
    EXPECT_EQ(s.front(), 0);
    EXPECT_EQ(s.back(), 0);
    // The first and last 3 ms rise out of silence and fall back into it
    // no faster than a ramp to full level over that time.
    for (int i = 0; i < 132; ++i) {
      EXPECT_LE(std::abs(s[size_t(i)]), 180 * i) << "start " << i;
      EXPECT_LE(std::abs(s[s.size() - 1 - size_t(i)]), 180 * i) << "end " << i;
    }
  }
  EXPECT_EQ(found, 30);
}
