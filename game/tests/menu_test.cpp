// The in-game menu through the shell's frames with the generated English
// texts: attract mode's key opening it, the lines of every page with their
// cursor, the keys that move it and the action of each line, Esc, pause,
// the idle menu closing itself, and a lost life.
#include "game/tests/screens_fixture.h"

namespace {

using screens::Drawn;
using screens::ScreensTest;

class Menu : public ScreensTest {
 protected:
  void SetUp() override {
    ScreensTest::SetUp();
    start_data();
    // Attract mode playing a recording.
    put_data("demos.txt", "#level\\level01.dem\r\n");
    Demo_Init();
    Start_Attract_Mode();
  }
  // Attract mode's first key opens the menu; the next frame draws it.
  void open_over_attract_mode() {
    frame({.controls = {.fire = true}});
    ASSERT_TRUE(Menu_Open);
    settle();
  }
  void in_game() {
    Start_New_Game();
    skip_intro();
    take_samples();
  }
  // The lines the page drew, top to bottom (the HUD and captions left out).
  std::vector<std::string> lines() {
    frame();
    std::vector<std::string> out;
    for (const Drawn& d : drawn)
      if (d.kind == Drawn::TEXT && d.y >= 14 && int(d.y - 14) % 16 == 0) out.push_back(d.text);
    return out;
  }
  int cursor_line() {
    frame();
    for (const Drawn& d : drawn)
      if (d.kind == Drawn::SPRITE && d.sprite == 100) return int(d.y - 14) / 16;
    return -1;
  }
};

TEST_F(Menu, AttractModesFirstKeyOpensTheMainPageLaidOutLineByLine) {
  frame();
  EXPECT_FALSE(Menu_Open);
  // The level's caption too, in the recording's intro.
  EXPECT_EQ(texts(), (std::vector<std::string>{"LEVEL 1", "PRESS ANY KEY", "TO PLAY"}));
  const Drawn* press = find_text("PRESS ANY KEY");
  ASSERT_NE(press, nullptr);
  EXPECT_EQ(press->x, 155 - 6 * 13);
  EXPECT_EQ(press->y, 95);
  EXPECT_EQ(find_text("TO PLAY")->tint, 7);

  take_samples();
  frame({.controls = {.fire = true}});
  EXPECT_TRUE(Menu_Open);
  EXPECT_FALSE(Paused);  // attract mode goes on under the menu
  EXPECT_EQ(take_samples(), std::vector<int>{8});
  EXPECT_EQ(Key_Cooldown, 120);

  settle();
  frame();
  const std::vector<std::string> main_page = {"NEW GAME", "OPTIONS", "HI SCORES", "HELP", "VOLUME", "QUIT"};
  EXPECT_EQ(texts(), main_page);
  // Each line centred at 79 on its row; the cursor's line bright, the others
  // dimmed, the cursor drawn before its line, mirrored.
  ASSERT_EQ(drawn.size(), 7u);
  EXPECT_EQ(drawn[0].kind, Drawn::SPRITE);
  EXPECT_EQ(drawn[0].sprite, 100);
  EXPECT_EQ(drawn[0].mirror_x, 1);
  EXPECT_EQ(drawn[0].x, 65 - 12 * 8 / 2);
  EXPECT_EQ(drawn[0].y, 14);
  struct Line {
    const char* text;
    double x, y;
    int size, tint, alpha;
  };
  const Line expected[] = {
      {"NEW GAME", 79 - 12 * 8 / 2, 14, 14, 0, 0},  {"OPTIONS", 79 - 12 * 7 / 2, 30, 14, 7, 2},
      {"HI SCORES", 79 - 12 * 9 / 2, 46, 14, 7, 2}, {"HELP", 79 - 12 * 4 / 2, 62, 14, 7, 2},
      {"VOLUME", 79 - 12 * 6 / 2, 78, 14, 7, 2},    {"QUIT", 79 - 12 * 4 / 2, 94, 14, 7, 2},
  };
  for (size_t i = 0; i < 6; i++) {
    const Drawn& d = drawn[i + 1];
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(d.text, expected[i].text);
    EXPECT_EQ(d.x, expected[i].x);
    EXPECT_EQ(d.y, expected[i].y);
    EXPECT_EQ(d.height, expected[i].size);
    EXPECT_EQ(d.advance, expected[i].size - 2);
    EXPECT_EQ(d.tint, expected[i].tint);
    EXPECT_EQ(d.alpha, expected[i].alpha);
  }
}

TEST_F(Menu, LongLinesShrinkByTheirOwnRule) {
  struct Case {
    int length, nominal, menu, centred;
  };
  // 12 x 9 = 108 keeps 14; 12 x 10 = 120 passes 115 (menu) but not 128
  // (centred); 20 characters: 115/20 + 2 = 7, 125/20 + 2 = 8.
  const Case cases[] = {{9, 14, 14, 14}, {10, 14, 13, 14}, {11, 14, 12, 13}, {20, 14, 7, 8},
                        {14, 10, 10, 10}, {15, 10, 9, 10}, {16, 10, 9, 9},   {19, 8, 8, 8}, {20, 8, 7, 8}};
  for (const Case& c : cases) {
    EXPECT_EQ(Menu_Line_Size(c.length, c.nominal), c.menu) << c.length << " at " << c.nominal;
    EXPECT_EQ(Centred_Text_Size(c.length, c.nominal), c.centred) << c.length << " at " << c.nominal;
  }
  drawn.clear();
  Draw_Centred_Text("ABCDEFGHIJKLMNOPQRST", 45, 14, 0);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].height, 8);
  EXPECT_EQ(drawn[0].advance, 6);
  EXPECT_EQ(drawn[0].width, 14);
  EXPECT_EQ(drawn[0].x, 80 - 60);
}

TEST_F(Menu, EveryPageOfAttractModesMenuAndBack) {
  open_over_attract_mode();
  // Options: the floor line toggles and Back saves.
  move({.down = true});
  EXPECT_EQ(Menu_Cursor, 1);
  enter();
  EXPECT_EQ(Menu_Page, MENU_OPTIONS);
  EXPECT_EQ(lines(), (std::vector<std::string>{"FLOOR: ON", "BACK"}));
  EXPECT_EQ(find_text("BACK")->height, 10);
  EXPECT_EQ(cursor_line(), 1);
  enter();
  EXPECT_EQ(Floor_Preference, 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"FLOOR: OFF", "BACK"}));
  enter();
  EXPECT_EQ(Floor_Preference, 1);
  move({.down = true});
  enter();
  EXPECT_EQ(Menu_Page, MENU_MAIN);
  EXPECT_EQ(Menu_Cursor, 1);

  // High scores: the table, and any key goes back.
  move({.down = true});
  take_samples();
  enter();
  EXPECT_EQ(take_samples(), std::vector<int>{9});
  EXPECT_EQ(Menu_Page, MENU_HIGH_SCORES);
  EXPECT_TRUE(Hi_Scores_Loaded);
  frame();
  EXPECT_EQ(texts(), (std::vector<std::string>{"HI SCORES", "1", "50000", "ACE", "2", "40000", "BUG", "3", "30000",
                                               "ANT", "4", "25000", "ZAP", "5", "20000", "FLY"}));
  frame({.controls = {.left = true}});  // not a key at 1: stays
  EXPECT_EQ(Menu_Page, MENU_HIGH_SCORES);
  frame({.released = {KEY_SPACE}});
  settle();
  EXPECT_EQ(Menu_Page, MENU_MAIN);
  EXPECT_EQ(Menu_Cursor, 2);
  EXPECT_FALSE(Hi_Scores_Loaded);

  // Volume: Esc goes back.
  move({.down = true});
  move({.down = true});
  enter();
  EXPECT_EQ(Menu_Page, MENU_VOLUME);
  EXPECT_EQ(cursor_line(), 0);
  esc();
  EXPECT_EQ(Menu_Page, MENU_MAIN);
  EXPECT_EQ(Menu_Cursor, 0);
  EXPECT_TRUE(Menu_Open);

  // Quit: the cursor starts on "no", wraps between the two answers, and
  // "yes" closes the program.
  move({.up = true});
  EXPECT_EQ(Menu_Cursor, 5);
  enter();
  EXPECT_EQ(Menu_Page, MENU_QUIT);
  EXPECT_EQ(lines(), (std::vector<std::string>{"DO YOU", "WANT TO", "QUIT?", "YES", "NO"}));
  EXPECT_EQ(cursor_line(), 5);
  // The question's lines are bright, the answer not chosen dimmed.
  EXPECT_EQ(find_text("DO YOU")->tint, 0);
  EXPECT_EQ(find_text("YES")->tint, 7);
  move({.down = true});
  EXPECT_EQ(Menu_Cursor, 4);
  move({.up = true});
  EXPECT_EQ(Menu_Cursor, 5);
  enter();
  EXPECT_EQ(Menu_Page, MENU_MAIN);
  EXPECT_EQ(Menu_Cursor, 5);
  enter();
  move({.up = true});
  EXPECT_EQ(quit_asked, 0);
  enter();
  EXPECT_EQ(quit_asked, 1);
}

TEST_F(Menu, VolumeBarMarksTheTenthsOfTheVolume) {
  struct Case {
    const char* message;
    int volume;
    const char* line;  // null: no bar
  };
  const Case cases[] = {
      {"MUSIC ----------", 5, "MUSIC *---------"},   {"MUSIC ----------", 10, "MUSIC *---------"},
      {"MUSIC ----------", 11, "MUSIC *---------"},  {"MUSIC ----------", 20, "MUSIC -*--------"},
      {"MUSIC ----------", 55, "MUSIC ----*-----"},  {"MUSIC ----------", 100, "MUSIC ---------*"},
      {"V --", 100, "V -*"},  // a short bar takes the mark on its end
      {"V --", 20, "V -*"},   {"NO BAR", 50, nullptr},
  };
  for (const Case& c : cases) {
    char line[40];
    const int found = Volume_Bar(c.message, c.volume, line, sizeof line);
    EXPECT_EQ(found, c.line != nullptr) << c.message;
    if (c.line) {
      EXPECT_STREQ(line, c.line) << c.message << " at " << c.volume;
    }
  }
  // The message itself is left as it was.
  EXPECT_EQ(std::string(Game_Message(24)), "MUSIC ----------");
}

TEST_F(Menu, VolumePageStepsEachChannelAndSwitchesItOn) {
  open_over_attract_mode();
  for (int i = 0; i < 4; i++) move({.down = true});
  enter();
  ASSERT_EQ(Menu_Page, MENU_VOLUME);
  Music_Volume = 50;
  Sound_Volume = 100;
  EXPECT_EQ(lines(), (std::vector<std::string>{"MUSIC ----*-----", "SOUND ---------*", "BACK"}));
  const Drawn* music = find_text("MUSIC ----*-----");
  EXPECT_EQ(music->height, 8);
  EXPECT_EQ(find_text("BACK")->height, 14);
  move({.right = true});
  move({.left = true});
  move({.left = true});
  EXPECT_EQ(Music_Volume, 40);
  // Enter raises it, wrapping past full to silence.
  Music_Volume = 100;
  enter();
  EXPECT_EQ(Music_Volume, 0);
  EXPECT_EQ(lines()[0], "MUSIC MUTED");
  move({.left = true});  // nothing below silence
  EXPECT_EQ(Music_Volume, 0);
  move({.down = true});
  EXPECT_EQ(Menu_Cursor, 1);
  move({.right = true});  // nothing above full
  EXPECT_EQ(Sound_Volume, 100);
  EXPECT_EQ(sound_calls, (std::vector<std::string>{"music 60", "music 50", "music 40", "music 0"}));
  // A switched-off channel is switched on by any of the three keys; an
  // unavailable one stays.
  Sound_Volume = -2;
  Music_Volume = -1;
  EXPECT_EQ(lines(), (std::vector<std::string>{"NO MUSIC", "SOUND OFF", "BACK"}));
  move({.left = true});
  EXPECT_EQ(Sound_Volume, 70);
  move({.up = true});
  enter();
  EXPECT_EQ(Music_Volume, -1);
  Music_Volume = -2;
  enter();
  EXPECT_EQ(Music_Volume, 70);
  EXPECT_EQ(sound_calls.back(), "toggle music");
  // Down skips the empty lines to Back, which returns to the volume line.
  move({.down = true});
  move({.down = true});
  EXPECT_EQ(Menu_Cursor, 5);
  enter();
  EXPECT_EQ(Menu_Page, MENU_MAIN);
  EXPECT_EQ(Menu_Cursor, 4);
}

TEST_F(Menu, VolumeMessageWithoutItsBarIsReported) {
  put_data("msg_en.txt", "#A\r\n#B\r\n#C\r\n#D\r\n#E\r\n#F\r\n#G\r\n");
  Free_Game_Messages();
  Load_Game_Messages("data\\msg_en.txt");
  Menu_Open = 1;
  Menu_Page = MENU_VOLUME;
  frame();
  EXPECT_EQ(take_boxes(), (std::vector<std::string>{"Error: Cant find volume bar for music!",
                                                    "Error: Cant find volume bar for sound!"}));
}

TEST_F(Menu, NewGameFromTheMenuAndTheGameAbandoned) {
  open_over_attract_mode();
  enter();
  EXPECT_FALSE(Menu_Open);
  EXPECT_FALSE(Demo_Playback);
  EXPECT_EQ(Lives, 3);
  EXPECT_EQ(Level, 1);
  skip_intro();
  // In a game the first line ends it, through its question.
  esc();
  EXPECT_TRUE(Menu_Open);
  EXPECT_TRUE(Paused);
  EXPECT_EQ(lines()[0], "END GAME");
  enter();
  EXPECT_EQ(Menu_Page, MENU_ABANDON);
  EXPECT_EQ(lines(), (std::vector<std::string>{"DO YOU", "WANT TO END", "THIS GAME?", "YES", "NO"}));
  EXPECT_EQ(cursor_line(), 5);
  enter();
  EXPECT_EQ(Menu_Page, MENU_MAIN);
  EXPECT_EQ(Menu_Cursor, 0);
  EXPECT_FALSE(Demo_Playback);
  enter();
  move({.up = true});
  const int inits = demo_inits;
  frame({.released = {KEY_ENTER}});
  EXPECT_EQ(demo_inits, inits + 1);
  settle();
  EXPECT_TRUE(Demo_Playback);
  EXPECT_TRUE(Menu_Open);
  EXPECT_EQ(Menu_Page, MENU_MAIN);
  EXPECT_EQ(Menu_Cursor, 0);
  EXPECT_EQ(lines()[0], "NEW GAME");
}

TEST_F(Menu, EscOpensAndClosesThePausedMenuAndPTogglesThePause) {
  Start_New_Game();
  skip_intro();
  take_samples();
  frame({.down = {KEY_ESC}});
  EXPECT_TRUE(Menu_Open);
  EXPECT_TRUE(Paused);
  EXPECT_EQ(take_samples(), std::vector<int>{8});
  // Esc held on does nothing until the cooldown is over.
  frame({.down = {KEY_ESC}});
  EXPECT_TRUE(Menu_Open);
  settle();
  esc();
  EXPECT_FALSE(Menu_Open);
  EXPECT_FALSE(Paused);

  frame({.released = {KEY_P}});
  EXPECT_TRUE(Paused);
  EXPECT_EQ(Key_Cooldown, 120);
  settle();
  frame();
  const Drawn* pause = find_text("PAUSED");
  ASSERT_NE(pause, nullptr);
  EXPECT_EQ(pause->y, 45);
  EXPECT_EQ(pause->height, 14);
  EXPECT_EQ(pause->x, 80 - 6 * 12 / 2);
  const uint64_t still = harness::state_hash();
  frame({}, 5);
  EXPECT_EQ(harness::state_hash(), still);
  frame({.released = {KEY_P}});
  EXPECT_FALSE(Paused);
  // Set by the overlay, then run down twice by the frame (the menu is closed).
  EXPECT_EQ(Key_Cooldown, 120 - 2 * 2);
  frame();
  EXPECT_EQ(find_text("PAUSED"), nullptr);
}

TEST_F(Menu, MenuLeftAloneOverAttractModeClosesItself) {
  open_over_attract_mode();
  // A key keeps it open; then 1000 ticks without one close it.
  const double idle = Attract_Idle;
  for (int i = 0; i < 25; i++) frame({}, 19);
  EXPECT_EQ(Attract_Idle, idle - 500);
  frame({.down = {KEY_TAB}}, 19);
  EXPECT_EQ(Attract_Idle, ATTRACT_IDLE_TICKS);
  int frames = 0;
  while (Menu_Open && frames < 100) {
    frame({}, 19);
    frames++;
  }
  EXPECT_FALSE(Menu_Open);
  EXPECT_EQ(frames, 50);  // 20 ticks a frame
}

TEST_F(Menu, LostLifeStartsTheNextOneAndTheLastEndsTheGame) {
  in_game();
  Weapon = 2;
  Jumps = 1;
  Life_Lost = 1;
  Player_Dead = 1;
  frame();
  EXPECT_EQ(Lives, 2);
  EXPECT_EQ(Weapon, 0);
  EXPECT_EQ(Jumps, 5);
  EXPECT_FALSE(Player_Dead);
  EXPECT_FALSE(Life_Lost);
  EXPECT_EQ(Game_Over_Countdown, 0);
  Lives = 1;
  Life_Lost = 1;
  take_samples();
  frame();
  EXPECT_EQ(Lives, 0);
  EXPECT_EQ(Game_Over_Countdown, 150);
  EXPECT_TRUE(Paused);
  EXPECT_EQ(take_samples(), std::vector<int>{11});
  // The game-over countdown holds the tick and Esc.
  frame({.down = {KEY_ESC}});
  EXPECT_FALSE(Menu_Open);
  EXPECT_NE(find_text("GAME OVER"), nullptr);
}

}  // namespace
