// A whole game through the shell's frames, on the generated data: attract
// mode's key opens the menu, its first line starts a game, the cheat keys
// make the player invulnerable, and scripted play shoots its way through
// two levels and the bonus stage to level 4; then the player, no longer
// invulnerable, loses every life and the score goes into the high-score
// table with a name. The play gives the same state, tick by tick, however
// its ticks are grouped into frames, and that state is the one kept beside
// this test. Each run is a child of the test, so that each starts from the
// same state of the process.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "game/tests/screens_fixture.h"

namespace {

namespace fs = std::filesystem;
using screens::ScreensTest;

constexpr int TICK_LIMIT = 100000;
// Every this many ticks of the play the state kept beside the test.
constexpr int TRACE_STEP = 500;

// A player that keeps under the nearest creature and fires whenever it can:
// the script reads the board before each tick, so the same board gives the
// same keys.
void play_script(int) {
  int target = 0;
  for (int n : harness::live(Object_Pools.enemies)) {
    if (User(n, 8) == ENEMY_PICKUP) continue;
    if (!target || objects[n].z > objects[target].z) target = n;
  }
  harness::Controls c;
  if (target) {
    const double dx = objects[target].x - Player_X;
    c.left = dx < -1;
    c.right = dx > 1;
  }
  c.fire = true;
  harness::set_slots(c);
}

struct Outcome {
  std::vector<uint64_t> play;  // the trace from the game's first tick to level 4
  int32_t level = 0;           // where the play ended
  int32_t bonus_scorpions = 0;  // shot in the bonus stage, as its results count them
  int32_t score = 0;           // when the last life was lost
  bool started = false, invulnerable = false, name_entry = false, back_to_attract = false;
  std::string table;  // highscor.dat after the name
  int boxes = -1;

  std::string bytes() const {
    std::ostringstream out;
    out << play.size() << ' ' << level << ' ' << bonus_scorpions << ' ' << score << ' ' << started << ' '
        << invulnerable << ' ' << name_entry << ' ' << back_to_attract << ' ' << boxes << ' ' << table.size() << ' ';
    for (uint64_t h : play) out << h << ' ';
    out << table;
    return out.str();
  }
  static Outcome from(const std::string& bytes) {
    Outcome o;
    std::istringstream in(bytes);
    size_t ticks = 0, table = 0;
    in >> ticks >> o.level >> o.bonus_scorpions >> o.score >> o.started >> o.invulnerable >> o.name_entry >>
        o.back_to_attract >> o.boxes >> table;
    o.play.resize(ticks);
    for (uint64_t& h : o.play) in >> h;
    in.get();
    o.table.resize(table);
    in.read(o.table.data(), std::streamsize(table));
    return o;
  }
};

class FullGame : public ScreensTest {
 protected:
  // Ctrl and Shift held, I let go: the invulnerability cheat.
  void toggle_invulnerable() { frame({.down = {KEY_LEFT_CTRL, KEY_LEFT_SHIFT}, .released = {KEY_I}}); }

  // The play ends once level 4 has begun, or (stop_tick above 0) after
  // that many ticks.
  Outcome play(const std::function<int()>& frame_ticks, int stop_tick) {
    Outcome out;
    // A table whose last shown score a first game beats.
    std::string table;
    for (int32_t score : {9000, 7000, 5000, 3000, 1000, 900, 700, 500, 300, 100}) {
      for (int k = 0; k < 4; k++) table += char(uint32_t(score) >> (8 * k) & 0xFF);
      table += std::string("OLD\0", 4);
    }
    std::ofstream(log("highscor.dat"), std::ios::binary) << table;
    // The program's start: attract mode, its menu, a new game.
    start_data();
    Demo_Init();
    Start_Attract_Mode();
    toggle_invulnerable();
    out.invulnerable = Invulnerable;
    frame({.controls = {.fire = true}});
    settle();
    frame({.released = {KEY_ENTER}});
    out.started = !Demo_Playback && !Menu_Open;

    trace.clear();
    ticks_run = 0;
    script = play_script;
    auto playing = [stop_tick, this] {
      return stop_tick > 0 ? ticks_run < stop_tick : !(Level == 4 && !Intro && !Outro) && ticks_run < TICK_LIMIT;
    };
    while (playing()) {
      run_frame(stop_tick > 0 ? std::min(frame_ticks(), stop_tick - ticks_run) : frame_ticks());
      if (Bonus_Results_Timer > 0 && Bonus_Count > out.bonus_scorpions) out.bonus_scorpions = Bonus_Count;
    }
    out.play = trace;
    out.level = Level;

    // Hands off, and no longer invulnerable: the lives run out.
    script = [](int) { harness::set_slots({}); };
    toggle_invulnerable();
    out.invulnerable = out.invulnerable && !Invulnerable;
    while (!Game_Over_Countdown && ticks_run < 2 * TICK_LIMIT) run_frame(frame_ticks());
    out.score = Score;
    for (int f = 0; f < 1000 && !HS_Entry; f++) run_frame(frame_ticks());
    out.name_entry = HS_Entry;
    script = nullptr;
    // The name: the first letter one up, then Space takes it and the rest.
    move({.up = true});
    for (int i = 0; i < 4; i++) move({.fire = true});
    out.back_to_attract = !HS_Entry && Menu_Open && Demo_Playback;
    std::ifstream in(log("highscor.dat"), std::ios::binary);
    out.table = std::string(std::istreambuf_iterator<char>(in), {});
    out.boxes = int(take_boxes().size());
    return out;
  }

  // A run in a child of the test, from the state the test started in.
  Outcome play_apart(const std::function<int()>& frame_ticks, int stop_tick = 0) {
    const std::string file = dir + "/outcome";
    fs::remove(file);
    EXPECT_EQ(in_child([&] { std::ofstream(file, std::ios::binary) << play(frame_ticks, stop_tick).bytes(); }), 100);
    std::ifstream in(file, std::ios::binary);
    return Outcome::from(std::string(std::istreambuf_iterator<char>(in), {}));
  }

  // A line every TRACE_STEP ticks of the play, and its last.
  static std::string summary(const std::vector<uint64_t>& trace) {
    std::ostringstream text;
    text << "ticks " << trace.size() << "\n" << std::hex;
    for (size_t t = 0; t < trace.size(); t += TRACE_STEP) text << std::dec << t << " " << std::hex << trace[t] << "\n";
    if (!trace.empty()) text << std::dec << trace.size() - 1 << " " << std::hex << trace.back() << "\n";
    return text.str();
  }
};

TEST_F(FullGame, FromTheStartKeyThroughTheBonusStageToTheTable) {
  const Outcome one = play_apart([] { return 1; });
  EXPECT_TRUE(one.started);
  EXPECT_TRUE(one.invulnerable);
  EXPECT_EQ(one.level, 4);
  EXPECT_GT(one.bonus_scorpions, 0);
  EXPECT_GT(one.play.size(), 0u);
  EXPECT_LT(one.play.size(), size_t(TICK_LIMIT));
  EXPECT_TRUE(one.name_entry);
  EXPECT_TRUE(one.back_to_attract);
  EXPECT_EQ(one.boxes, 0) << "an error was reported";
  // The score went into the table in its place, with its name.
  ASSERT_EQ(one.table.size(), 80u);
  int rank = 0;
  auto score_at = [&](int r) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(one.table.data()) + 8 * r;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  };
  while (rank < 5 && score_at(rank) != one.score) rank++;
  ASSERT_LT(rank, 5) << "score " << one.score;
  EXPECT_EQ(one.table.substr(8 * rank + 4, 4), std::string("BAA\0", 4));
  EXPECT_EQ(one.table.substr(8 * (rank + 1) + 4, 4), std::string("OLD\0", 4));

  const std::string file = std::string(PK_SOURCE_DIR) + "/game/tests/game_ref/full_game.trace";
  if (std::getenv("PK_UPDATE_REFERENCES")) {
    std::ofstream(file, std::ios::binary) << summary(one.play);
  } else {
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(summary(one.play), std::string(std::istreambuf_iterator<char>(in), {}));
  }

  // The same play, to the same tick, in frames of seven ticks and of one to
  // twenty.
  const int ticks = int(one.play.size());
  const Outcome seven = play_apart([] { return 7; }, ticks);
  EXPECT_EQ(seven.play, one.play);
  EXPECT_EQ(seven.score, one.score);
  EXPECT_EQ(seven.table, one.table);
  std::mt19937 frames(16);
  std::uniform_int_distribution<int> one_to_twenty(1, 20);
  const Outcome random = play_apart([&] { return one_to_twenty(frames); }, ticks);
  EXPECT_EQ(random.play, one.play);
  EXPECT_EQ(random.table, one.table);
}

}  // namespace
