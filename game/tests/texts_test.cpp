// The game's texts: messages and credits files read line by line, the
// texts of the current language and its change, every language's words
// against the places the screens draw them, and the first-run language
// screen choosing a language.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/tests/screens_fixture.h"

namespace {

namespace fs = std::filesystem;
using screens::Drawn;
using screens::ScreensTest;

std::string lines_of(int count, const char* prefix = "#L") {
  std::string out;
  for (int i = 0; i < count; i++) out += prefix + std::to_string(i) + "\r\n";
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class Texts : public ScreensTest {};

TEST_F(Texts, OnlyHashLinesCountAndAMissingMessageIsEmpty) {
  put_data("m.txt", "; a comment\r\n\r\n#ZERO\r\nnot a message\r\n  #not either\r\n#ONE\r\n#\r\n#THREE");
  Free_Game_Messages();
  Load_Game_Messages("data\\m.txt");
  EXPECT_EQ(Messages_Count, 4);
  EXPECT_STREQ(Game_Message(0), "ZERO");
  EXPECT_STREQ(Game_Message(1), "ONE");
  EXPECT_STREQ(Game_Message(2), "");
  EXPECT_STREQ(Game_Message(3), "THREE");
  for (int past : {4, 47, 69, 70, -1}) EXPECT_STREQ(Game_Message(past), "") << past;

  put_data("c.txt", "#FIRST\r\n\r\n#SECOND\r\n");
  Free_Credits();
  Load_Credits("data\\c.txt");
  EXPECT_EQ(Credits_Count, 2);
  EXPECT_STREQ(Game_Credit(1), "SECOND");
  EXPECT_STREQ(Game_Credit(2), "");
  EXPECT_STREQ(Game_Credit(149), "");
}

TEST_F(Texts, FullTablesStopReadingWithTheirMessage) {
  struct Case {
    bool credits;
    int lines, loaded;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {false, 69, 69, {}},
      {false, 70, 70, {"Error: Too many game messages !!"}},
      {false, 75, 70, {"Error: Too many game messages !!"}},
      {true, 149, 149, {}},
      {true, 150, 150, {"Error: Too many credits messages !!"}},
  };
  for (const Case& c : cases) {
    put_data("t.txt", lines_of(c.lines));
    if (c.credits) {
      Free_Credits();
      Load_Credits("data\\t.txt");
      EXPECT_EQ(Credits_Count, c.loaded);
      EXPECT_EQ(Game_Credit(c.loaded - 1), "L" + std::to_string(c.loaded - 1));
    } else {
      Free_Game_Messages();
      Load_Game_Messages("data\\t.txt");
      EXPECT_EQ(Messages_Count, c.loaded);
      EXPECT_EQ(Game_Message(c.loaded - 1), "L" + std::to_string(c.loaded - 1));
    }
    EXPECT_EQ(take_boxes(), c.boxes) << c.lines;
  }
}

TEST_F(Texts, LanguageChangeLoadsItsTextsAndAMissingKeyKeepsTheOld) {
  struct Case {
    int number;
    const char* new_game;
    const char* first_credit;
  };
  const Case cases[] = {{1, "NEW GAME", "VERMORA"}, {2, "JOUER", "VERMORA"}, {3, "JUGAR", "VERMORA"},
                        {4, "SPIELEN", "VERMORA"},  {5, "GIOCA", "VERMORA"}, {6, "JOGAR", "VERMORA"}};
  for (const Case& c : cases) {
    use_language(c.number);
    EXPECT_EQ(Messages_Count, 48) << c.number;
    EXPECT_STREQ(Game_Message(0), c.new_game);
    EXPECT_STREQ(Game_Credit(0), c.first_credit);
    EXPECT_GT(Credits_Count, 20);
  }
  // Without a current language the first language's texts are read.
  pk_dsp_language_free(Dsp_Init.languages);
  Dsp_Init.languages = nullptr;
  Load_Language_Texts();
  EXPECT_STREQ(Game_Message(0), "NEW GAME");
  Dsp_Init.languages = pk_dsp_language_load("data\\languages.txt");

  // A language the texts file names no file for keeps the texts there are;
  // one whose file is missing has none.
  std::string texts = slurp("data/texts.txt");
  const size_t fr = texts.find("Messages_FR=");
  ASSERT_NE(fr, std::string::npos);
  texts.replace(fr, std::strlen("Messages_FR"), "Messages_XX");
  const size_t es = texts.find("data\\msg_es.txt");
  ASSERT_NE(es, std::string::npos);
  texts.replace(es, std::strlen("data\\msg_es.txt"), "data\\nothing.txt");
  put_data("texts.txt", texts);
  use_language(2);
  EXPECT_STREQ(Game_Message(0), "NEW GAME");
  EXPECT_STREQ(Game_Message(47), "MUSIC OFF");
  use_language(3);
  EXPECT_EQ(Messages_Count, 0);
  EXPECT_EQ(take_boxes(), std::vector<std::string>{"Error: Cant open messages.txt file"});
}

// Every language's words fit where the screens draw them and use only the
// characters of the board's sprite font.
TEST_F(Texts, EveryLanguagesWordsFitTheirPlaces) {
  start_data();
  const int16_t blank = Sprite_Font_Table[static_cast<unsigned char>(' ')];
  for (int number = 1; number <= 6; number++) {
    use_language(number);
    const std::string language = pk_dsp_language_current(Dsp_Init.languages)->abbreviation;
    SCOPED_TRACE(language);
    ASSERT_EQ(Messages_Count, 48);
    for (int n = 0; n < 48; n++)
      for (unsigned char c : std::string(Game_Message(n)))
        EXPECT_TRUE(c == ' ' || Sprite_Font_Table[c] != blank) << "message " << n << ": " << Game_Message(n);
    for (int n = 0; n < Credits_Count; n++) {
      EXPECT_LE(std::strlen(Game_Credit(n)), 15u) << Game_Credit(n);  // drawn at full size
      for (unsigned char c : std::string(Game_Credit(n)))
        EXPECT_TRUE(c == ' ' || Sprite_Font_Table[c] != blank) << Game_Credit(n);
    }
    // The volume bars: ten positions from the first '-'.
    for (int n : {24, 26}) {
      const std::string bar = Game_Message(n);
      const size_t at = bar.find('-');
      ASSERT_NE(at, std::string::npos) << n;
      EXPECT_EQ(bar.substr(at), std::string(10, '-')) << n;
    }

    // Every menu page in both modes and every volume line: on the screen,
    // the cursor on the screen too, and no line shrunk much (the volume bars
    // keep their size 8, the options their 10, the others at least 11).
    const struct {
      int page, playback, floor, music, sound;
    } pages[] = {{MENU_MAIN, 1, 1, 75, 75},  {MENU_MAIN, 0, 1, 75, 75},   {MENU_QUIT, 1, 1, 75, 75},
                 {MENU_ABANDON, 0, 1, 75, 75}, {MENU_OPTIONS, 1, 1, 75, 75}, {MENU_OPTIONS, 1, 0, 75, 75},
                 {MENU_VOLUME, 1, 1, 100, 10}, {MENU_VOLUME, 1, 1, 0, 0},   {MENU_VOLUME, 1, 1, -1, -1},
                 {MENU_VOLUME, 1, 1, -2, -2}};
    for (const auto& p : pages) {
      Demo_Playback = p.playback;
      Floor_Preference = p.floor;
      Music_Volume = p.music;
      Sound_Volume = p.sound;
      Menu_Page = p.page;
      drawn.clear();
      for (int line = 0; line < MENU_LINES; line++) {
        Menu_Cursor = line;
        Game_Menu(0);
      }
      ASSERT_FALSE(drawn.empty());
      for (const Drawn& d : drawn) {
        EXPECT_GE(d.x, 0) << d.text;
        EXPECT_LE(d.right(), 160) << d.text;
        const bool bar = p.page == MENU_VOLUME && d.y < 14 + 16 * 2;
        if (d.kind == Drawn::TEXT) {
          EXPECT_GE(d.height, bar ? 8 : p.page == MENU_OPTIONS ? 10 : 11) << d.text;
        }
      }
    }
    Floor_Preference = 1;
    Music_Volume = Sound_Volume = 75;
    Demo_Playback = 0;
    Menu_Page = MENU_MAIN;
    Menu_Cursor = 0;

    // The centred captions and the small right-aligned texts.
    drawn.clear();
    for (int n : {18, 21, 38}) Draw_Centred_Text(Game_Message(n), 45, 14, 0);
    char caption[80];
    std::snprintf(caption, sizeof caption, "%s %d", Game_Message(22), 99);
    Draw_Centred_Text(caption, 45, 10, 0);
    Draw_Centred_Text(Game_Message(43), 10, 10, 0);
    for (const Drawn& d : drawn) {
      EXPECT_GE(d.x, 0) << d.text;
      EXPECT_LE(d.right(), 160) << d.text;
      EXPECT_GE(d.height, 10) << d.text;
    }
    for (int n : {19, 20, 40}) EXPECT_GE(155 - 6 * int(std::strlen(Game_Message(n))), 0) << Game_Message(n);
    // The table's title, and the name entry's mark before a six-figure score.
    EXPECT_LT(12 * std::strlen(Game_Message(17)), 128u) << Game_Message(17);
    EXPECT_LE(66 + 4 * std::strlen(Game_Message(33)), 151u - 9 * 6) << Game_Message(33);
    // The bonus results: the three texts within their 30 letters, each line
    // on the screen.
    const size_t results = std::strlen(Game_Message(41)) + std::strlen("20X500=10000") + std::strlen(Game_Message(42));
    EXPECT_LE(results, size_t(BONUS_LETTERS));
    for (int n : {41, 42}) {
      const int length = int(std::strlen(Game_Message(n)));
      EXPECT_GE(14 - (14 * length) / 2 + 73 - 7, 0) << Game_Message(n);
      EXPECT_LE(14 * length - (14 * length) / 2 + 73 + 7, 160) << Game_Message(n);
    }
  }
}

// The first-run language screen over the generated list: the cursor wraps,
// and a choice makes its language current, loads its texts and goes into
// the settings file.
class LanguageScreen : public Texts {
 protected:
  void SetUp() override {
    Texts::SetUp();
    setenv("U3_APP_DATA_PATH", dir.c_str(), 1);
    static PK_IO_INIT init;
    init = PK_IO_INIT{0, 0, nullptr, "game.ini"};
    ASSERT_EQ(pk_io_init(&init), 1);
    PK_RECT screen = {0, 0, 640, 480};
    ASSERT_EQ(pk_bit_alloc(&Screen_Bitmap, &screen, 32), 1);
    Language_Chosen = 0;
    Menu_Cursor = 0;
    std::snprintf(Language_File, sizeof Language_File, "%s", "data\\languages.txt");
  }
  void TearDown() override {
    pk_bit_free(&Screen_Bitmap);
    Screen_Bitmap = {};
    Language_Chosen = 1;
    Language_File[0] = 0;
    pk_io_deinit();
    unsetenv("U3_APP_DATA_PATH");
    Texts::TearDown();
  }
  void screen_frame(std::set<int> keys = {}) {
    released = keys;
    Language_Screen();
    released.clear();
  }
  std::string settings() const { return slurp(fs::path(dir) / "game.ini"); }
};

// Each of the six, chosen from the top with Down and Enter.
TEST_F(LanguageScreen, EachOfTheSixLanguagesCanBeChosen) {
  const char* const new_game[] = {"NEW GAME", "JOUER", "JUGAR", "SPIELEN", "GIOCA", "JOGAR"};
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    Language_Chosen = 0;
    read_languages();
    ASSERT_EQ(Language_Screen_Present(), 6);
    screen_frame();
    for (int k = 0; k < i; k++) screen_frame({208});
    screen_frame({28});
    EXPECT_TRUE(Language_Chosen);
    EXPECT_EQ(pk_dsp_language_current(Dsp_Init.languages)->number, i + 1);
    EXPECT_STREQ(Game_Message(0), new_game[i]);
    EXPECT_NE(settings().find("Language=" + std::to_string(i + 1) + "\r\n"), std::string::npos);
  }
}

TEST_F(LanguageScreen, SixLanguagesAndTheChoiceGoesToTheSettings) {
  read_languages();
  EXPECT_EQ(Language_Screen_Present(), 6);
  EXPECT_FALSE(Language_Chosen);
  screen_frame();
  screen_frame({208});
  screen_frame({208});
  EXPECT_EQ(Menu_Cursor, 2);
  screen_frame({28});
  EXPECT_TRUE(Language_Chosen);
  EXPECT_EQ(Menu_Cursor, 0);
  EXPECT_EQ(Language_Screen_Present(), 0);
  EXPECT_STREQ(pk_dsp_language_current(Dsp_Init.languages)->abbreviation, "ES");
  EXPECT_STREQ(Game_Message(0), "JUGAR");
  EXPECT_NE(settings().find("[Application]\r\nLanguage=3\r\n"), std::string::npos) << settings();
}

TEST_F(LanguageScreen, ThreeLanguagesWrapAndWConfirms) {
  put_data("three.txt",
           "[Languages]\r\nNumLanguages=6\r\nMultiLanguages=1\r\nIncluded_01=1\r\nLanguage_01=English\r\n"
           "Included_02=0\r\nLanguage_02=French\r\nIncluded_04=1\r\nLanguage_04=German\r\nIncluded_06=1\r\n"
           "Language_06=Portuguese\r\n[English]\r\nName=English\r\nAbbreviation=EN\r\nNumber=1\r\n"
           "[French]\r\nName=Francais\r\nAbbreviation=FR\r\nNumber=2\r\n[German]\r\nName=%s%n%s%n\r\n"
           "Abbreviation=DE\r\nNumber=4\r\n[Portuguese]\r\nName=Portugues\r\nAbbreviation=PT\r\nNumber=6\r\n");
  std::snprintf(Language_File, sizeof Language_File, "%s", "data\\three.txt");
  read_languages();
  EXPECT_EQ(Language_Screen_Present(), 3);
  // A name is drawn as it stands, never read as a format.
  screen_frame({208});
  screen_frame({200});
  screen_frame({200});
  EXPECT_EQ(Menu_Cursor, 2);
  screen_frame({208});
  EXPECT_EQ(Menu_Cursor, 0);
  screen_frame({200});
  screen_frame({17});
  EXPECT_TRUE(Language_Chosen);
  EXPECT_STREQ(Game_Message(0), "JOGAR");
  EXPECT_NE(settings().find("Language=6"), std::string::npos);

  // With none offered there is nothing to choose: the screen is skipped.
  put_data("none.txt", "[Languages]\r\nNumLanguages=2\r\nIncluded_01=0\r\nIncluded_02=0\r\n");
  std::snprintf(Language_File, sizeof Language_File, "%s", "data\\none.txt");
  Language_Chosen = 0;
  read_languages();
  EXPECT_EQ(Language_Screen_Present(), 0);
  EXPECT_TRUE(Language_Chosen);
}

}  // namespace
