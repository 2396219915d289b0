// Scores on the generated data: the HUD laid out by the board level's
// sprites 294 to 298, the bonus letters, and the high-score table: its first
// copy from the default table, a save read back, a broken or short file, a
// name entered at game over, and a kill while the file is rewritten.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/tests/screens_fixture.h"

namespace {

namespace fs = std::filesystem;
using screens::Drawn;
using screens::ScreensTest;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A table file: ten records of a score and three letters.
std::string table(const std::vector<std::pair<int32_t, std::string>>& rows) {
  std::string out;
  for (const auto& [score, name] : rows) {
    for (int k = 0; k < 4; k++) out += char(uint32_t(score) >> (8 * k) & 0xFF);
    std::string field = name.substr(0, 3);
    field.resize(4, '\0');
    out += field;
  }
  return out;
}

class Scores : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    start_game();
    ori = slurp(fs::path(PK_RUN_DIR) / "data/highscor.ori");
  }
  // Where the table goes: the writable folder, which the file layer may
  // still name from an earlier test.
  fs::path dat() const { return log("highscor.dat"); }
  std::vector<std::pair<int32_t, std::string>> rows() const {
    std::vector<std::pair<int32_t, std::string>> out;
    for (const HI_SCORE_ENTRY& e : Hi_Score_Table) out.push_back({e.score, e.name ? e.name : "(none)"});
    return out;
  }
  // The sprites drawn and the texts, in order.
  std::vector<std::string> hud() {
    drawn.clear();
    Draw_HUD();
    std::vector<std::string> out;
    for (const Drawn& d : drawn) out.push_back(d.kind == Drawn::SPRITE ? "#" + std::to_string(d.sprite) : d.text);
    return out;
  }
  std::string ori;
};

TEST_F(Scores, HudIsLaidOutByTheLevelsSprites) {
  struct Case {
    int score, jumps, lives, weapon, ammo;
    std::vector<std::string> drawn;
  };
  const Case cases[] = {
      {12345, 5, 3, 2, 40, {"#298", "12345", "#297", "5", "#296", "#295", "3", "#27", "40"}},
      // No lives left: the word alone; no weapon: its icon 25 and no count.
      {0, 12, 0, 0, 7, {"#298", "0", "#297", "12", "#296", "#25"}},
  };
  for (const Case& c : cases) {
    Score = c.score;
    Jumps = c.jumps;
    Lives = c.lives;
    Weapon = c.weapon;
    Ammo = c.ammo;
    EXPECT_EQ(hud(), c.drawn) << c.score;
  }
  Score = 12345;
  Jumps = 12;
  Lives = 3;
  Weapon = 2;
  Ammo = 40;
  hud();
  const int16_t* score = sprites[298].user;
  const int16_t* jumps = sprites[297].user;
  const int16_t* lives = sprites[296].user;
  const int16_t* weapon = sprites[294].user;
  auto at = [this](size_t i) { return drawn.at(i); };
  EXPECT_EQ(at(0).x, score[0]);
  EXPECT_EQ(at(0).height, sprites[298].height);
  EXPECT_EQ(at(0).width, sprites[298].width);
  EXPECT_EQ(at(1).x, score[2]);
  EXPECT_EQ(at(1).width, score[4]);
  EXPECT_EQ(at(1).height, score[5]);
  EXPECT_EQ(at(1).advance, score[6]);
  // Jumps centred on U3.
  EXPECT_EQ(at(3).x + 2 * jumps[6] / 2, jumps[2]);
  // The life icon is square, the count after it.
  EXPECT_EQ(at(5).x, lives[2]);
  EXPECT_EQ(at(5).width, lives[4]);
  EXPECT_EQ(at(5).height, lives[4]);
  EXPECT_EQ(at(6).x, lives[6] + lives[2]);
  // The weapon icon in 294's place and size; the ammunition's advance one
  // less than its height.
  EXPECT_EQ(at(7).x, weapon[0]);
  EXPECT_EQ(at(7).width, sprites[294].width);
  EXPECT_EQ(at(8).x, weapon[2]);
  EXPECT_EQ(at(8).advance, weapon[5] - 1);
  for (const Drawn& d : drawn) {
    EXPECT_EQ(d.tint, 0);
    EXPECT_EQ(d.brightness, 15);
    EXPECT_GE(d.x, 0);
    EXPECT_LE(d.right(), 160) << d.text;
  }

  sprites[298].defined = 0;
  EXPECT_EQ(hud()[0], "#297");
  EXPECT_EQ(take_boxes(), std::vector<std::string>{"Error: you must define sprite number 298 (score word)"});
  sprites[298].defined = 1;
}

TEST_F(Scores, BonusLettersShrinkAsTheyAge) {
  for (BONUS_LETTER& l : Bonus_Letters) l.age = -1;
  Bonus_Letters[0] = {'A', 50, 40, 85};
  Bonus_Letters[1] = {'B', 64, 40, 0};
  Bonus_Results_Timer = 16;
  drawn.clear();
  Draw_Bonus_Letters();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_NEAR(drawn[0].height, 140 / 1.5, 1e-9);
  EXPECT_NEAR(drawn[0].x, 50 - 140 / 1.5 / 2, 1e-9);
  EXPECT_EQ(drawn[1].height, 14);
  EXPECT_EQ(drawn[1].y, 40 - 7);
  EXPECT_EQ(drawn[1].kind, Drawn::CHAR);
  Bonus_Results_Timer = 15;
  drawn.clear();
  Draw_Bonus_Letters();
  EXPECT_TRUE(drawn.empty());
  Bonus_Results_Timer = 0;
}

TEST_F(Scores, FirstLoadCopiesTheDefaultTableAndASaveReadsBack) {
  ASSERT_FALSE(fs::exists(dat()));
  EXPECT_EQ(Load_High_Scores(), 1);
  EXPECT_EQ(slurp(dat()), ori);
  EXPECT_EQ(rows()[0], (std::pair<int32_t, std::string>{50000, "ACE"}));
  EXPECT_EQ(rows()[9], (std::pair<int32_t, std::string>{2500, "LEO"}));
  // Loaded again, the table keeps one set of names.
  Free_High_Scores();
  pk_mem_init(&Mem_Init);
  const int32_t before = pk_mem_get_used();
  Load_High_Scores();
  const int32_t loaded = pk_mem_get_used();
  EXPECT_GT(loaded, before);
  Load_High_Scores();
  EXPECT_EQ(pk_mem_get_used(), loaded);
  Free_High_Scores();
  EXPECT_EQ(pk_mem_get_used(), before);
  pk_mem_deinit();
  Load_High_Scores();

  Hi_Score_Table[2].score = 123456;
  std::snprintf(Hi_Score_Table[2].name, HI_SCORE_NAME_SIZE, "%s", "XYZW");  // four letters: three are kept
  Save_High_Scores();
  const std::string saved = slurp(dat());
  ASSERT_EQ(saved.size(), 80u);
  EXPECT_EQ(saved.substr(16, 8), std::string("\x40\xE2\x01\x00XYZ\0", 8));
  Free_High_Scores();
  Load_High_Scores();
  EXPECT_EQ(rows()[2], (std::pair<int32_t, std::string>{123456, "XYZ"}));
  Save_High_Scores();
  EXPECT_EQ(slurp(dat()), saved);
  EXPECT_FALSE(fs::exists(dat().string() + ".new"));
}

TEST_F(Scores, BrokenOrShortTableGivesWayToTheDefaultOne) {
  std::vector<std::pair<int32_t, std::string>> mine(10, {777, "MEE"});
  const std::string good = table(mine);
  std::string unterminated = good;
  unterminated[4 * 8 + 7] = 'X';  // row 4's name runs into row 5
  const struct {
    const char* what;
    std::string bytes;
  } broken[] = {{"empty", ""}, {"short", good.substr(0, 79)}, {"long", good + "!"}, {"unterminated", unterminated}};
  for (const auto& b : broken) {
    std::ofstream(dat(), std::ios::binary) << b.bytes;
    Load_High_Scores();
    EXPECT_EQ(rows()[0], (std::pair<int32_t, std::string>{50000, "ACE"})) << b.what;
    EXPECT_EQ(rows()[4], (std::pair<int32_t, std::string>{20000, "FLY"})) << b.what;
  }
  std::ofstream(dat(), std::ios::binary) << good;
  Load_High_Scores();
  EXPECT_EQ(rows()[4], (std::pair<int32_t, std::string>{777, "MEE"}));
  // Neither table: every row the default.
  fs::remove(dat());
  fs::remove("data/highscor.ori");
  EXPECT_EQ(Load_High_Scores(), 0);
  for (const auto& row : rows()) EXPECT_EQ(row, (std::pair<int32_t, std::string>{100, "AAA"}));
  EXPECT_FALSE(fs::exists(dat()));
  drawn.clear();
  Draw_High_Scores();
  EXPECT_EQ(texts(), (std::vector<std::string>{"HI SCORES", "1", "100", "AAA", "2", "100", "AAA", "3", "100", "AAA",
                                               "4", "100", "AAA", "5", "100", "AAA"}));
}

TEST_F(Scores, TableIsLaidOutWithItsScoresAlignedRight) {
  Load_High_Scores();
  drawn.clear();
  Draw_High_Scores();
  const Drawn* title = find_text("HI SCORES");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->x, 81 - 9 * 12 / 2);
  EXPECT_EQ(title->y, 2);
  for (int row = 0; row < 5; row++) {
    const Drawn& rank = drawn.at(1 + 3 * size_t(row));
    EXPECT_EQ(rank.text, std::to_string(row + 1));
    EXPECT_EQ(rank.x, 10);
    EXPECT_EQ(rank.y, 23 + 19 * row);
    EXPECT_EQ(rank.tint, row == 0 ? 0 : 7);
    const Drawn& score = drawn.at(2 + 3 * size_t(row));
    EXPECT_EQ(score.x + 9 * double(score.text.size()), 151);
    EXPECT_EQ(drawn.at(3 + 3 * size_t(row)).x, 38);
  }
}

// The name entered at game over goes into the table and its file: the rows
// below move down, each keeping a name of its own.
TEST_F(Scores, GameOverIntoNameEntryAndTheTableSaved) {
  skip_intro();
  Score = 26000;
  Lives = 1;
  Life_Lost = 1;
  frame();
  ASSERT_EQ(Game_Over_Countdown, 150);
  music.clear();
  int frames = 0;
  while (!HS_Entry && frames++ < 200) frame();
  ASSERT_TRUE(HS_Entry);
  EXPECT_EQ(frames, 75);  // 150 ticks, two a frame
  EXPECT_EQ(HS_Rank, 3);
  EXPECT_EQ(Game_Over_Countdown, 1);
  EXPECT_EQ(music, std::vector<std::string>{"snd\\hiscore.s3m"});
  EXPECT_EQ(rows()[3], (std::pair<int32_t, std::string>{26000, "AAA"}));
  EXPECT_EQ(rows()[4], (std::pair<int32_t, std::string>{25000, "ZAP"}));
  EXPECT_EQ(rows()[9], (std::pair<int32_t, std::string>{5000, "KIM"}));
  frame();
  // The table drawn without the HUD or the game-over caption, the new row
  // bright, the confirm mark dimmed while a letter is edited.
  EXPECT_EQ(find_text("GAME OVER"), nullptr);
  EXPECT_EQ(find_text("12345"), nullptr);
  EXPECT_EQ(find_text("4")->tint, 0);
  EXPECT_EQ(find_text("1")->tint, 7);
  const Drawn* done = find_text("DONE");
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->x, 66);
  EXPECT_EQ(done->tint, 7);

  take_samples();
  move({.up = true});    // A -> B
  move({.right = true});
  move({.down = true});  // A -> space
  move({.down = true});  // space -> =
  move({.left = true});
  move({.up = true});    // B -> C
  EXPECT_EQ(take_samples(), (std::vector<int>{12, 13, 12, 12, 13, 12}));
  EXPECT_STREQ(Hi_Score_Table[3].name, "C=A");
  EXPECT_STREQ(Hi_Score_Table[4].name, "ZAP");
  // Fire (or Enter) takes each letter, then the confirm position.
  for (int i = 0; i < 3; i++) move({.fire = true});
  EXPECT_EQ(HS_Cursor, 3);
  EXPECT_TRUE(HS_Entry);
  // On the confirm position the mark blinks, bright.
  int shown = 0, hidden = 0;
  for (int i = 0; i < 20; i++) {
    frame();
    const Drawn* mark = find_text("DONE");
    if (mark) {
      EXPECT_EQ(mark->tint, 0);
    }
    (mark ? shown : hidden)++;
  }
  EXPECT_GT(shown, 0);
  EXPECT_GT(hidden, 0);
  const int inits = demo_inits;
  frame({.down = {KEY_ENTER}});
  EXPECT_FALSE(HS_Entry);
  EXPECT_EQ(HS_Rank, -1);
  EXPECT_FALSE(Hi_Scores_Loaded);
  EXPECT_GT(demo_inits, inits);
  EXPECT_TRUE(Menu_Open);
  EXPECT_EQ(Menu_Page, MENU_MAIN);
  const std::string saved = slurp(dat());
  ASSERT_EQ(saved.size(), 80u);
  EXPECT_EQ(saved.substr(24, 8), std::string("\x90\x65\x00\x00" "C=A\0", 8));
  EXPECT_EQ(saved.substr(32, 8), std::string("\xA8\x61\x00\x00" "ZAP\0", 8));
  EXPECT_EQ(saved.substr(72, 8), std::string("\x88\x13\x00\x00" "KIM\0", 8));
}

TEST_F(Scores, ScoreEqualToTheFifthGoesStraightBackToAttractMode) {
  skip_intro();
  Score = 20000;
  Lives = 1;
  Life_Lost = 1;
  for (int i = 0; i < 100 && (Game_Over_Countdown || !Menu_Open); i++) frame();
  EXPECT_FALSE(HS_Entry);
  EXPECT_EQ(Game_Over_Countdown, 0);
  EXPECT_TRUE(Menu_Open);
  EXPECT_TRUE(Demo_Playback);
  EXPECT_FALSE(Hi_Scores_Loaded);
}

// However the program is stopped while it rewrites the table, the file is
// the old table or the new one, whole.
TEST_F(Scores, KillDuringTheRewriteLeavesAWholeTable) {
  const std::string a = table(std::vector<std::pair<int32_t, std::string>>(10, {1111, "AAA"}));
  const std::string b = table(std::vector<std::pair<int32_t, std::string>>(10, {2222, "BBB"}));
  std::ofstream(dat(), std::ios::binary) << a;
  for (int round = 0; round < 40; round++) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      close(ready[0]);
      Load_High_Scores();
      for (long n = 0;; n++) {
        for (HI_SCORE_ENTRY& e : Hi_Score_Table) {
          e.score = n % 2 ? 1111 : 2222;
          std::snprintf(e.name, HI_SCORE_NAME_SIZE, "%s", n % 2 ? "AAA" : "BBB");
        }
        Save_High_Scores();
        if (n == 0) (void)!write(ready[1], "x", 1);
      }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    usleep(useconds_t(round * 97 % 1500));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const std::string now = slurp(dat());
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
  // A rewrite stopped before its end leaves its new file behind, which the
  // next load does not read.
  std::ofstream(dat().string() + ".new", std::ios::binary) << "half";
  Load_High_Scores();
  EXPECT_TRUE(rows()[0].first == 1111 || rows()[0].first == 2222);
}

}  // namespace
