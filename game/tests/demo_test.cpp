// Attract mode's entries and recordings: the list's lines and the order its
// entries play in, picture levels, recordings read with every damage
// refused, a playback that runs past what was recorded, and the writing of
// a recording.
#include <cinttypes>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "game/tests/game_harness.h"
#include "tools/lib/demo_player.h"

namespace {

namespace fs = std::filesystem;
using harness::GameTest;

std::string le32(int32_t v) {
  std::string b;
  for (int i = 0; i < 4; i++) b += char(uint32_t(v) >> (8 * i) & 0xFF);
  return b;
}

// A recording as the file holds it: its header, then steps and values.
std::string dem(int32_t level, const std::string& steps, const std::vector<int32_t>& values) {
  std::string b = le32(level) + le32(int32_t(steps.size())) + le32(int32_t(values.size())) + steps;
  for (int32_t v : values) b += le32(v);
  return b;
}

std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Demo : public GameTest {
 protected:
  // A file of the test's own in its folder (a bare name is found there).
  void put_here(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  void list(const std::string& text) { put_data("demos.txt", text); }
  // Whether the level loaded is the board (a picture level has no bugs).
  static bool board_loaded() { return Level_Loaded && Sprite_Defined(30); }
};

TEST_F(Demo, ListLinesAndTheEntriesTheyMake) {
  struct Row {
    const char* line;
    int entry;  // 0: not an entry
    int kind, time;
    const char* name;
  } rows[] = {
      {"#level\\level01.dem", 1, DEMO_RECORDING, 0, "level\\level01.dem"},
      {"#", 1, DEMO_RECORDING, 0, ""},
      {"$010 level\\pic.map", 1, DEMO_PICTURE, 10, "level\\pic.map"},
      {"$999_x", 1, DEMO_PICTURE, 999, "x"},  // any separator
      {"@", 1, DEMO_UNLOAD, 1, ""},
      {"@ the rest is not read", 1, DEMO_UNLOAD, 1, ""},
      // Too short for a name, or no three digits: not entries.
      {"$010 ", 0, 0, 0, ""},
      {"$01 x", 0, 0, 0, ""},
      {"$", 0, 0, 0, ""},
      {"$0a0 level\\pic.map", 0, 0, 0, ""},
      {"; a comment", 0, 0, 0, ""},
      {"", 0, 0, 0, ""},
      {" #level01.dem", 0, 0, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    DEMO_ENTRY entry{-1, -1};
    char name[64] = "untouched";
    EXPECT_EQ(Parse_Demo_Line(r.line, &entry, name, sizeof name), r.entry);
    if (!r.entry) {
      EXPECT_STREQ(name, "untouched");
      continue;
    }
    EXPECT_EQ(entry.kind, r.kind);
    EXPECT_EQ(entry.picture_time, r.time);
    EXPECT_STREQ(name, r.name);
  }
}

TEST_F(Demo, EntriesPlayInTurnAndRoundAgain) {
  start_data();
  put_here("a.dem", dem(1, std::string(100, 0), {5, 6}));
  list("; attract mode\r\n$010 level\\title.map\r\n\r\n#a.dem\r\n$020 level\\gallery.map\r\n");
  Attract_Music_Armed = 1;
  music.clear();

  Demo_Init();
  // The picture: its level's definition and map are named after the map
  // named; the tick does not run while it shows.
  EXPECT_EQ(Picture_Timer, 10);
  EXPECT_STREQ(Level_Def_Name, "level\\title.def");
  EXPECT_STREQ(Level_Map_Name, "level\\title.map");
  EXPECT_TRUE(Picture_Entry && Extra_Level_Loaded && Demo_Playback);
  EXPECT_TRUE(Level_Loaded && !board_loaded());
  EXPECT_EQ(Demo_Entry, 1);
  EXPECT_EQ(music, std::vector<std::string>{"snd\\demos.s3m"});
  EXPECT_EQ(run_frame(5), 5);
  EXPECT_TRUE(trace.empty());

  Demo_Init();
  // The recording, on the board once more.
  EXPECT_EQ(Picture_Timer, 0);
  EXPECT_FALSE(Picture_Entry || Extra_Level_Loaded);
  EXPECT_TRUE(board_loaded());
  EXPECT_EQ(Demo_Step_Total, 100);
  EXPECT_EQ(Demo_Rand_Total, 2);
  EXPECT_EQ(Demo_Entry, 2);

  Demo_Init();
  EXPECT_EQ(Picture_Timer, 20);
  EXPECT_STREQ(Level_Def_Name, "level\\gallery.def");
  Demo_Init();
  EXPECT_EQ(Picture_Timer, 10);
  EXPECT_STREQ(Level_Def_Name, "level\\title.def");
  EXPECT_EQ(Demo_Entry, 1);
  // The music started once, with the first entry.
  EXPECT_EQ(music.size(), 1u);
}

TEST_F(Demo, AnUnloadGoesStraightOnToTheNextEntry) {
  start_data();
  put_here("a.dem", dem(1, std::string(100, 0), {}));
  list("$010 level\\title.map\r\n@\r\n#a.dem\r\n");
  Demo_Init();
  ASSERT_TRUE(Extra_Level_Loaded);
  Demo_Init();
  EXPECT_EQ(Demo_Entry, 3);
  EXPECT_TRUE(board_loaded());
  EXPECT_FALSE(Extra_Level_Loaded);
  EXPECT_EQ(Demo_Step_Total, 100);
}

TEST_F(Demo, ListsThatStartNothingAreReported) {
  start_data();
  const std::string none = "Error: There should be at least 1 demo is demos.txt!";
  struct Row {
    const char* what;
    const char* text;  // null: no list at all
    std::string box;
  } rows[] = {
      {"no list", nullptr, "Error: Cant open demo file"},
      {"no entry", "; nothing here\r\n\r\nx\r\n", none},
      {"only unloads, which would start nothing for ever", "@\r\n; a comment\r\n@\r\n", none},
      {"pictures too short to be entries", "$10\r\n$ab1 x.map\r\n", none},
      {"a recording that is not there", "#missing.dem\r\n", "Error: Cant open demo file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    if (r.text) {
      list(r.text);
    } else {
      fs::remove("data/demos.txt");
    }
    Demo_Entry = 0;
    Demo_Init();
    EXPECT_EQ(take_boxes(), std::vector<std::string>{r.box});
    // Nothing is left to play.
    EXPECT_EQ(Demo_Step_Total, 0);
    EXPECT_EQ(Demo_Rand_Total, 0);
  }
}

TEST_F(Demo, DamagedRecordingsAreRefused) {
  start_data();
  const std::string steps(10, char(STEP_FIRE));
  struct Row {
    const char* what;
    std::string bytes;
    const char* damage;  // null: read
  } rows[] = {
      {"no header", std::string("\x01\x00\x00", 3), "it has no header"},
      {"level 0", dem(0, steps, {1}), "its level is out of range"},
      {"level 100", dem(100, steps, {1}), "its level is out of range"},
      {"a negative level", dem(-3, steps, {1}), "its level is out of range"},
      {"more steps than the table", le32(1) + le32(20001) + le32(0), "its step count is out of range"},
      {"negative steps", le32(1) + le32(-1) + le32(0), "its step count is out of range"},
      {"more values than the table", le32(1) + le32(0) + le32(10001), "its random count is out of range"},
      {"negative values", le32(1) + le32(0) + le32(-5), "its random count is out of range"},
      {"steps cut short", dem(1, steps, {}).substr(0, 17), "it ends before its steps"},
      {"values cut short", dem(1, steps, {1, 2, 3}).substr(0, 12 + 10 + 10), "it ends before its random values"},
      {"a negative value", dem(1, steps, {4, -7, 9}), "a random value is negative"},
      {"the fullest recording", dem(99, std::string(20000, 1), std::vector<int32_t>(10000, 32767)), nullptr},
      {"an empty one", dem(1, "", {}), nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    put_here("x.dem", r.bytes);
    Demo_Step_Total = Demo_Rand_Total = 77;
    int32_t level = -1;
    EXPECT_EQ(Load_Demo_Recording("x.dem", &level), r.damage ? 0 : 1);
    if (r.damage) {
      EXPECT_EQ(take_boxes(), std::vector<std::string>{std::string("Error: The demo file x.dem is damaged: ") + r.damage});
      EXPECT_EQ(level, 1);
      EXPECT_EQ(Demo_Step_Total, 0);
      EXPECT_EQ(Demo_Rand_Total, 0);
    } else {
      EXPECT_EQ(level, int32_t(uint8_t(r.bytes[0])));
      EXPECT_EQ(Demo_Step_Total, int32_t(uint8_t(r.bytes[4])) | int32_t(uint8_t(r.bytes[5])) << 8);
    }
  }
}

TEST_F(Demo, ARecordingsLevelIsItsWorldWhenThereIsOne) {
  start_data();
  ASSERT_EQ(World_Count, 11);  // ten worlds
  struct Row {
    int level, world;
  } rows[] = {{1, 1}, {5, 5}, {10, 10}, {11, 1}, {50, 1}, {99, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.level);
    put_here("a.dem", dem(r.level, "", {}));
    list("#a.dem\r\n");
    Demo_Entry = 0;
    Demo_Init();
    EXPECT_EQ(Level, r.level);
    EXPECT_EQ(World, r.world);
  }
}

TEST_F(Demo, APlaybackPastItsValuesEndsTheSameWayEachTime) {
  start_data();
  // Three values, far fewer than the intro's end draws to lay the field out
  // and start the wave.
  put_here("short.dem", dem(1, std::string(500, char(STEP_LEFT | STEP_FIRE)), {0, 0, 0}));
  list("#short.dem\r\n");
  std::vector<uint64_t> ends;
  for (int run = 0; run < 2; run++) {
    Demo_Entry = 0;
    Demo_Init();
    int ticks = 0;
    while (!Demo_End && ticks < 1000) ticks += run_frame(7);
    ASSERT_TRUE(Demo_End);
    EXPECT_FALSE(Intro);
    // The field is laid out all the same, and the demo ends with that tick.
    EXPECT_EQ(Mushroom_Count, 50);
    EXPECT_LE(Step_Count, 7);
    ends.push_back(harness::state_hash());
    EXPECT_EQ(Rand_Count, 3);
  }
  EXPECT_EQ(ends[0], ends[1]);
}

TEST_F(Demo, ARecordingIsWrittenIntoTheWritableFolder) {
  // The folder the player's settings go to, away from the current one.
  setenv("HOME", host("home").c_str(), 1);
  setenv("XDG_DATA_HOME", host("home/data").c_str(), 1);
  pk_io_init_user_dir("vermora.ini", "Vermora");
  start_data();
  const std::string written = log("level10.dem");
  ASSERT_EQ(fs::path(written).parent_path().string().find(dir + "/home"), 0u) << written;

  Recording = 1;
  Step_Count = 3;
  Rand_Count = 2;
  Player_Movement_Table[0] = STEP_UP;
  Player_Movement_Table[1] = STEP_FIRE | STEP_JUMP;
  Player_Movement_Table[2] = 0;
  Rand_Table[0] = 32767;
  Rand_Table[1] = 0x12345678;
  End_Recording();
  EXPECT_FALSE(Recording);
  EXPECT_EQ(read_file(written), dem(1, std::string("\x01\x30\x00", 3), {32767, 0x12345678}));
  EXPECT_FALSE(fs::exists("level10.dem"));
  EXPECT_FALSE(fs::exists("level/level10.dem"));

  // A recording that cannot be written is reported, and nothing is left.
  fs::remove(written);
  fs::create_directory(written);
  Recording = 1;
  End_Recording();
  EXPECT_EQ(take_boxes(), std::vector<std::string>{"Error: Cant create demo save file!"});
  EXPECT_FALSE(Recording);
  fs::remove(written);
}

// ---------------------------------------------------------------------------
// Recordings made and played back

class DemoReplay : public Demo {
 protected:
  // The state before each tick of a run from the end of its first intro,
  // while its steps are within `last`.
  demo::Tick_Watch watch_into(std::vector<uint64_t>& trace_out, const int32_t& last) {
    return [&trace_out, &last, played = false]() mutable {
      played = played || ((Recording || Demo_Playback) && !Intro);
      if (played && Step_Count <= last) trace_out.push_back(demo::play_hash());
    };
  }
};

TEST_F(DemoReplay, ARecordedGamePlaysBackTheSameWhateverTheTicksPerFrame) {
  start_data();
  std::vector<uint64_t> made;
  int32_t no_limit = MOVEMENT_TABLE_SIZE;
  const demo::End_State end = demo::record({"", 5, 1, 2500}, watch_into(made, no_limit));
  // Esc opened the menu, which ended the recording and wrote it.
  EXPECT_TRUE(Menu_Open);
  EXPECT_FALSE(Recording);
  // The recording's own last tick is in its end state.
  made.resize(size_t(end.steps));
  made.push_back(end.hash);
  ASSERT_GE(end.steps, 2500);
  EXPECT_GT(end.score, 0);
  EXPECT_GT(end.values, 0);
  put_data("demos.txt", "#level10.dem\r\n");

  std::mt19937 frames(2024);
  std::uniform_int_distribution<int> one_to_twenty(1, 20);
  const demo::Frame_Ticks groupings[] = {[] { return 1; }, [] { return 7; }, [&] { return one_to_twenty(frames); }};
  int run = 0;
  for (const demo::Frame_Ticks& ticks : groupings) {
    SCOPED_TRACE(run++);
    // Whatever was played before: the playback starts from the recording's
    // own start all the same.
    pf_srand(100 + run);
    Start_New_Game();
    hold({.left = true, .fire = true}, 400);
    Demo_Entry = 0;
    std::vector<uint64_t> played;
    const demo::End_State back = demo::play_back("data\\demos.txt", ticks, watch_into(played, end.steps));
    EXPECT_EQ(back.score, end.score);
    EXPECT_EQ(back.hash, end.hash);
    EXPECT_EQ(back.steps, end.steps);
    size_t first = 0;
    while (first < played.size() && first < made.size() && played[first] == made[first]) first++;
    EXPECT_TRUE(played == made) << played.size() << " ticks played, " << made.size() << " recorded, apart from "
                                << first;
  }
}

TEST_F(DemoReplay, EveryShippedRecordingPlaysToItsStoredEnd) {
  start_data();
  // The recordings the shipped list plays, in its order.
  std::vector<std::string> shipped;
  char line[1000], name[1000];
  for (int i = 0;; i++) {
    DEMO_ENTRY entry;
    int index = i;
    ASSERT_GT(Read_Demo_Entry("data\\demos.txt", &index, line, name, sizeof name, &entry), 0);
    if (index != i) break;
    if (entry.kind == DEMO_RECORDING) shipped.push_back(name);
  }
  ASSERT_EQ(shipped.size(), 3u);
  std::ifstream states(std::string(PK_SOURCE_DIR) + "/tools/demos/final_states.txt");
  std::string text;
  size_t checked = 0;
  while (std::getline(states, text)) {
    if (text.empty() || text[0] == ';') continue;
    std::istringstream fields(text);
    std::string file, hash;
    int32_t score = -1;
    fields >> file >> score >> hash;
    SCOPED_TRACE(file);
    ASSERT_LT(checked, shipped.size());
    EXPECT_EQ(shipped[checked++], "level\\" + file);
    put_data("demos.txt", "#level\\" + file + "\r\n");
    Demo_Entry = 0;
    const demo::End_State back = demo::play_back("data\\demos.txt", [] { return 5; });
    char played[17];
    std::snprintf(played, sizeof played, "%016" PRIx64, back.hash);
    EXPECT_EQ(back.score, score);
    EXPECT_EQ(played, hash) << "a change of the game's logic on purpose records the demos again "
                               "(cmake --build build --target demos)";
    EXPECT_GT(back.steps, 0);
  }
  EXPECT_EQ(checked, shipped.size());
}

}  // namespace
