// The game's data files and level set-up: the generated worlds and high
// scores, data\levels.txt's rules and errors, level loading and freeing, the
// preferences, and start-up and exit leaving memory as it was.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/tests/game_harness.h"

namespace {

using harness::GameTest;

std::string run_file(const std::string& name) {
  std::ifstream in(std::string(PK_RUN_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// levels.txt text from its lines.
std::string lines(std::initializer_list<std::string> list) {
  std::string out;
  for (const std::string& l : list) out += l + "\r\n";
  return out;
}

const std::string ROW_A(15, 'A'), ROW_B(15, 'B'), ROW_C(15, 'C');

class GameData : public GameTest {};

TEST_F(GameData, GeneratedWorldsNameTheirPicturesAndTilesAndScoresDescend) {
  start_data();
  ASSERT_GE(World_Count - 1, 10);
  for (int w = 1; w < World_Count; w++) {
    SCOPED_TRACE(w);
    EXPECT_EQ(World_Row_Count[w - 1], WORLD_ROWS);
    EXPECT_TRUE(std::filesystem::exists("gfx/backgrou/" + std::to_string(World_Background[w]) + ".png"));
    const int base = 30 * (World_Floor_Value[w] - 1);
    for (int r = 0; r < WORLD_ROWS; r++) {
      const char* row = Board_Rows[w * WORLD_ROWS + r];
      ASSERT_EQ(std::strlen(row), size_t(WORLD_ROW_LENGTH));
      for (int k = 0; k < WORLD_ROW_LENGTH; k++) EXPECT_TRUE(tiles[base + row[k] - 64].defined) << row;
    }
  }

  const std::string scores = run_file("data/highscor.ori");
  ASSERT_EQ(scores.size(), 80u);
  int32_t previous = INT32_MAX;
  for (int i = 0; i < 10; i++) {
    int32_t score;
    std::memcpy(&score, scores.data() + 8 * i, 4);
    EXPECT_GT(score, 0);
    EXPECT_LT(score, previous);
    previous = score;
    EXPECT_EQ(scores[8 * i + 7], '\0');
    for (int k = 4; k < 7; k++) EXPECT_TRUE(std::isupper(static_cast<unsigned char>(scores[8 * i + k])));
  }
}

TEST_F(GameData, LevelsFileKeepsItsWorldsAndDefaultsAndIgnoresStrayLines) {
  put_data("levels.txt", lines({"#" + ROW_C, "@7", "; a comment", "!3", "@2", "#" + ROW_A, "#" + ROW_B,
                                "!5", "", "!9", "#" + ROW_C}) + "#" + ROW_B);  // the last line has no end
  start_data();
  EXPECT_EQ(World_Count, 4);
  EXPECT_EQ((std::vector<int>{World_Background[1], World_Background[2], World_Background[3]}),
            (std::vector<int>{3, 5, 9}));
  EXPECT_EQ((std::vector<int>{World_Floor_Value[0], World_Floor_Value[1], World_Floor_Value[2]}),
            (std::vector<int>{1, 2, 1}));
  EXPECT_EQ((std::vector<int>{World_Row_Count[0], World_Row_Count[1], World_Row_Count[2]}),
            (std::vector<int>{2, 0, 2}));
  EXPECT_EQ(std::string(Board_Rows[1 * WORLD_ROWS + 0]), ROW_A);
  EXPECT_EQ(std::string(Board_Rows[1 * WORLD_ROWS + 1]), ROW_B);
  EXPECT_EQ(std::string(Board_Rows[1 * WORLD_ROWS + 2]), "AAAAAAABCCCCCCC");
  EXPECT_EQ(std::string(Board_Rows[2 * WORLD_ROWS + 0]), "AAAAAAABCCCCCCC");
  EXPECT_EQ(std::string(Board_Rows[3 * WORLD_ROWS + 1]), ROW_B);
  // The row before any world went nowhere: world 0 keeps the default.
  EXPECT_EQ(std::string(Board_Rows[0]), "AAAAAAABCCCCCCC");
  // A world number outside those read means the first world.
  EXPECT_EQ(World_Slot(4), 1);
  EXPECT_EQ(World_Slot(-2), 1);
  EXPECT_EQ(World_Slot(500), 1);
  EXPECT_EQ(World_Slot(3), 3);
}

TEST_F(GameData, MissingLevelsFileLeavesTheDefaultWorld) {
  std::filesystem::remove("data/levels.txt");
  start_data();
  EXPECT_EQ(take_boxes(), std::vector<std::string>{"Error: Cant open levels.txt file"});
  EXPECT_EQ(World_Count, 1);
  EXPECT_EQ(World_Slot(1), 0);
  Start_New_Game();
  run_ticks(1);
  EXPECT_EQ(world[5 * 20 + 5].tile, 'A' - 64);
}

TEST_F(GameData, LevelsFileFormatErrorsEndTheProgramWithTheirReport) {
  std::string many_rows, many_worlds;
  for (int i = 0; i < 16; i++) many_rows += "#" + ROW_A + "\r\n";
  for (int i = 0; i < 99; i++) many_worlds += "!1\r\n";
  struct Row {
    std::string file, report;
  } rows[] = {
      {lines({"!1", "#" + ROW_A, "#" + std::string(14, 'A')}), "levels.txt , world 1 , row 2 is not 15 characters lenght"},
      {lines({"!1", "!2", "#" + std::string(16, 'A')}), "levels.txt , world 2 , row 1 is not 15 characters lenght"},
      {"!1\r\n" + many_rows, "levels.txt : too many rows for world 1"},
      {many_worlds, "too many levels in levels.txt, max 100"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.report);
    put_data("levels.txt", r.file);
    expect_fatal([] { Levels_Init(); }, r.report);
  }
  // 98 worlds are the most.
  put_data("levels.txt", many_worlds.substr(0, 98 * 4));
  Levels_Init();
  EXPECT_EQ(World_Count, 99);
  Levels_Free();
}

TEST_F(GameData, LineLongerThanTheReadBufferEndsTheProgram) {
  put_data("levels.txt", "!1\r\n#" + std::string(1500, 'A') + "\r\n");
  EXPECT_EQ(in_child([] { Levels_Init(); }), 1);
}

TEST_F(GameData, LevelWithoutDefinitionIsReportedAndLeavesNothingLoaded) {
  start_data();
  EXPECT_EQ(Load_Level_Files("level\\missing.def", "level\\missing.map"), 0);
  EXPECT_EQ(take_boxes(), std::vector<std::string>{"Error: Error opening the level file : level\\missing.def"});
  EXPECT_FALSE(Level_Loaded);
  EXPECT_EQ(tiles, nullptr);
  // The tick has nothing to run on; a new game loads the board again.
  run_ticks(3);
  Start_New_Game();
  EXPECT_TRUE(Level_Loaded);
  skip_intro();
  EXPECT_EQ(Bug_Segments, 9);
}

TEST_F(GameData, LevelWhoseObjectsLeaveNoRoomForThePoolsIsRefused) {
  // A map of the board's size with 700 objects of its own.
  start_data();
  const int width = Engine_Settings.World_Width, depth = Engine_Settings.World_Depth;
  std::vector<Cell_Record> cells(size_t(width) * depth);
  for (Cell_Record& cell : cells) Clear_Cell(&cell);
  std::vector<Object_Record> table(701);
  for (Object_Record& o : table) {
    o = Object_Record{};
    o.sprite = 1;
    o.x = o.z = 50;
  }
  Save_Map("crowded.map", cells.data(), depth, width, table.data(), 700);
  const int used = Last_Object;
  EXPECT_EQ(Load_Level_Files("level\\bug.def", "crowded.map"), 0);
  EXPECT_EQ(take_boxes(), std::vector<std::string>{"Error: The level level\\bug.def has 700 objects: the game "
                                                   "needs 302 more and the table holds 997"});
  EXPECT_FALSE(Level_Loaded);
  EXPECT_EQ(tiles, nullptr);
  EXPECT_EQ(Load_Level_Files("level\\bug.def", "level\\bug.map"), 1);
  EXPECT_EQ(Last_Object, used);
}

TEST_F(GameData, LevelLoadsAgainAndGoesWithoutGrowingMemory) {
  PK_MEM_INIT quiet = {0, 0};
  ASSERT_EQ(pk_mem_init(&quiet), 1);
  const int32_t before = pk_mem_get_used();
  start_data();
  Start_New_Game();
  const int32_t running = pk_mem_get_used();
  for (int i = 0; i < 3; i++) {
    Free_Extra_Level();
    EXPECT_FALSE(Level_Loaded);
    EXPECT_EQ(Transparency_Tables[0], nullptr);
    ASSERT_EQ(Load_Level_Files("level\\bug.def", "level\\bug.map"), 1);
    Load_Background(Background_Number);
    EXPECT_EQ(pk_mem_get_used(), running) << i;
  }
  stop_data();
  EXPECT_EQ(pk_mem_get_used(), before);
  pk_mem_deinit();
}

TEST_F(GameData, PreferencesDefaultToOnAndGoBackToTheSettingsFile) {
  setenv("U3_APP_DATA_PATH", dir.c_str(), 1);
  static PK_IO_INIT init;
  init = PK_IO_INIT{0, 0, nullptr, "game.ini"};
  ASSERT_EQ(pk_io_init(&init), 1);
  Load_Preferences();
  EXPECT_EQ(Floor_Preference, 1);
  EXPECT_EQ(Background_Preference, 1);
  Floor_Preference = 0;
  Save_Preferences();
  Floor_Preference = Background_Preference = 5;
  Load_Preferences();
  EXPECT_EQ(Floor_Preference, 0);
  EXPECT_EQ(Background_Preference, 1);
  std::ifstream in(dir + "/game.ini", std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(text.find("[Preferences]\r\nFloor=0\r\nBackground=1\r\n"), std::string::npos) << text;
  Floor_Preference = 1;
  pk_io_deinit();
  unsetenv("U3_APP_DATA_PATH");
}

}  // namespace
