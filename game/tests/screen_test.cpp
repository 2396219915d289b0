// The program itself under an X server, in this process, met as a player
// meets it: a first start (no language in the settings) chooses a language,
// attract mode runs, a key opens the menu and every page is visited, a new
// game starts on the board, pauses, ends, and the name entered goes into
// the high-score file; then the menu's quit question closes the program.
// Each screen on the way matches the reference frame kept beside this test.
#include "game/tests/program_script.h"

namespace {

TEST(GameScreen, FirstStartThroughEveryMenuPageToAGameAndItsEnd) {
  xrun::Run run;
  int game_start = 0;
  std::string scores;

  // The language screen, with the second language chosen for a moment.
  run.until([] { return Game_Running != 0; });
  run.wait_frames(2);
  run.tap("Down");
  run.take("language");
  run.tap("Up");
  run.tap("Return");
  run.until([] { return Language_Chosen != 0; });
  // Attract mode, then its menu.
  run.wait_frames(80);
  run.take("attract");
  run.tap("Space");
  run.until([] { return Menu_Open && Key_Cooldown == 0; });
  run.take("menu_main");
  run.menu_key("Down");
  run.menu_key("Return");
  run.take("menu_options");
  run.menu_key("Escape");
  run.menu_key("Down");
  run.menu_key("Return");
  run.take("menu_scores");
  run.menu_key("Escape");
  run.menu_key("Down");
  run.menu_key("Down");
  run.menu_key("Return");
  run.take("menu_volume");
  run.menu_key("Escape");
  run.menu_key("Up");
  run.menu_key("Return");
  run.take("menu_quit");
  run.menu_key("Return");  // no
  // A new game from the first line.
  run.menu_key("Down");
  run.act([] { ASSERT_EQ(Menu_Cursor, 0); });
  run.tap("Return");
  run.until([&] {
    if (Demo_Playback || Menu_Open) return false;
    game_start = run.ticks;
    return true;
  });
  run.until([&] { return run.ticks - game_start >= 300; });
  run.take("game");
  run.tap("P");
  run.until([] { return Paused != 0; });
  run.take("paused");
  run.until([] { return Key_Cooldown == 0; });
  run.tap("P");
  run.until([] { return !Paused && Key_Cooldown == 0; });
  // The last life lost with a score for the table.
  run.act([] {
    Score = 30000;
    Lives = 1;
    Life_Lost = 1;
  });
  run.wait_frames(3);
  run.take("game_over");
  run.until([] { return HS_Entry && Key_Cooldown == 0; });
  run.take("name_entry");
  run.menu_key("Up");
  for (int i = 0; i < 4; i++) run.menu_key("Space");
  run.until([&] {
    if (HS_Entry || !Menu_Open) return false;
    scores = run.read_user_file("highscor.dat");
    return true;
  });
  // Quit, through its question.
  run.menu_key("Up");
  run.menu_key("Return");
  run.menu_key("Up");
  run.tap("Return");

  const int code = run.start();
  if (code == -1) GTEST_SKIP() << "needs Xvfb";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run.quits, 1) << "the program did not close through the quit question";
  EXPECT_EQ(run.shots.size(), 11u);
  xrun::expect_shots_match(run);
  // The table: the new row in the fourth place, the rows below moved down.
  ASSERT_EQ(scores.size(), 80u);
  EXPECT_EQ(scores.substr(24, 8), std::string("\x30\x75\x00\x00" "BAA\0", 8));
  EXPECT_EQ(scores.substr(32, 8), std::string("\xA8\x61\x00\x00" "ZAP\0", 8));
  EXPECT_NE(run.user_file("vermora.ini").find("[Application]\r\nLanguage=1\r\n"), std::string::npos);
  // No error was reported on the way.
  EXPECT_EQ(run.user_file("Warning.txt"), "");
}

}  // namespace
