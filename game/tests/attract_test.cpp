// Attract mode as the program runs it from the shipped data: it goes round
// its list (the pictures, the recordings with the credits rolling over them)
// again and again, reporting nothing and holding no more memory at the start
// of a round than at the start of the one before; then a key opens the menu
// over it and its first line starts a game. The test hands out the ticks, 20
// to a frame, so minutes of attract mode take seconds.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "game/tests/program_script.h"

namespace {

struct Round {
  int ticks;           // when it began
  PK_MEM_STATS memory;  // the memory manager's figures then
};

TEST(AttractMode, GoesRoundItsListWithoutGrowingAndAKeyStartsAGame) {
  // PK_ATTRACT_ROUNDS runs it longer.
  const char* asked = std::getenv("PK_ATTRACT_ROUNDS");
  const int rounds = asked && std::atoi(asked) > 2 ? std::atoi(asked) : 2;
  xrun::Run run;
  run.ticks_per_frame = 20;
  run.frame_limit = 2500 * (rounds + 1);
  std::vector<Round> starts;
  std::set<int> entries;  // the entries seen to start
  int pictures = 0, recordings = 0, credits_restarts = 0;
  double last_scroll = 0;

  run.until([] { return Game_Running != 0; });
  run.wait_frames(2);
  run.tap("Return");  // the first start's language
  run.until([] { return Language_Chosen != 0; });
  run.until([&, entry = -1]() mutable {
    if (Credits_Scroll < last_scroll) credits_restarts++;
    last_scroll = Credits_Scroll;
    if (Demo_Entry == entry) return false;
    entry = Demo_Entry;
    entries.insert(entry);
    if (Picture_Timer > 0) {
      pictures++;
    } else if (Demo_Playback) {
      recordings++;
    }
    // The list's first entry has started: a round begins.
    if (entry == 1) {
      starts.push_back({run.ticks, {}});
      pk_mem_get_stats(&starts.back().memory);
    }
    return int(starts.size()) > rounds;
  });
  // A key opens the menu over attract mode; its first line starts a game.
  run.tap("Space");
  run.until([] { return Menu_Open && Key_Cooldown == 0; });
  run.tap("Return");
  run.until([] { return !Demo_Playback && !Menu_Open && Level_Started; });
  run.act([] {
    EXPECT_EQ(Picture_Timer, 0);
    EXPECT_TRUE(Sprite_Defined(30));  // on the board, not a picture level
    EXPECT_EQ(Level, 1);
    EXPECT_EQ(Lives, 3);
  });

  const int code = run.start();
  if (code == -1) GTEST_SKIP() << "needs Xvfb";
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(run.finished);
  ASSERT_EQ(int(starts.size()), rounds + 1);
  // Every entry of the list (three pictures, two unloads, three
  // recordings), round and round.
  EXPECT_EQ(entries, (std::set<int>{1, 2, 3, 5, 6, 8}));
  EXPECT_EQ(pictures, 3 * rounds + 1);
  EXPECT_EQ(recordings, 3 * rounds);
  EXPECT_GE(credits_restarts, rounds);
  const int round_ticks = starts[1].ticks - starts[0].ticks;
  EXPECT_GT(round_ticks, 25000);  // minutes of attract mode
  // What the first round loads for good (texts, fonts, the credits) stays;
  // from then on each round starts with as much in use as the one before.
  for (int r = 2; r <= rounds; r++) {
    SCOPED_TRACE(r);
    EXPECT_EQ(starts[size_t(r)].memory.tracked_bytes, starts[1].memory.tracked_bytes);
    EXPECT_EQ(starts[size_t(r)].memory.blocks, starts[1].memory.blocks);
    EXPECT_EQ(starts[size_t(r)].ticks - starts[size_t(r) - 1].ticks, round_ticks);
  }
  std::printf(
      "attract mode: %d rounds of %d ticks; at each round's start %d bytes in %d blocks (first round %d in %d); "
      "focus given %d times\n",
      rounds, round_ticks, starts[1].memory.tracked_bytes, starts[1].memory.blocks, starts[0].memory.tracked_bytes,
      starts[0].memory.blocks, run.refocused);
  EXPECT_EQ(run.user_file("Warning.txt"), "");
}

}  // namespace
