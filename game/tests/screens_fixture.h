// What the screens, menu and scores tests share: the game harness with the
// language list and its texts loaded, every sprite and text the overlay
// draws kept in a log, and keys pressed through the frame's own key fill.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "game/tests/game_harness.h"

namespace screens {

struct Drawn {
  enum Kind { SPRITE, CHAR, TEXT } kind;
  int sprite;  // or the character
  std::string text;
  double x, y;
  int tint, brightness, alpha;
  double height, width;
  int mirror_x;
  double advance;
  // Where the last character's picture ends.
  double right() const { return kind == TEXT ? x + advance * (double(text.size()) - 1) + width : x + width; }
};

// One frame's keys: the keyboard's codes held and let go, and the player's
// controls held (up, down, left, right, fire, jump).
struct Keys {
  std::set<int> down = {}, released = {};
  harness::Controls controls = {};
};

class ScreensTest : public harness::GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    current_ = this;
    Layers.Draw_Sprite = [](int s, double x, double y, int tint, int brightness, int alpha, double height,
                            double width, int mirror_x, int) {
      current_->drawn.push_back({Drawn::SPRITE, s, "", x, y, tint, brightness, alpha, height, width, mirror_x, 0});
    };
    Layers.Draw_Sprite_Char = [](int ch, double x, double y, int tint, int brightness, int alpha, double height,
                                 double width, int mirror_x, int) {
      current_->drawn.push_back(
          {Drawn::CHAR, ch, std::string(1, char(ch)), x, y, tint, brightness, alpha, height, width, mirror_x, 0});
    };
    Layers.Draw_Sprite_Text = [](const char* text, double x, double y, int tint, int brightness, int alpha,
                                 double height, double width, int mirror_x, int, double advance) {
      current_->drawn.push_back(
          {Drawn::TEXT, 0, text, x, y, tint, brightness, alpha, height, width, mirror_x, advance});
    };
    Layers.pk_inp_is_down = [](int code) { return int(current_->down.count(code)); };
    Layers.pk_inp_released = [](int code) { return int(current_->released.count(code)); };
    Layers.Engine_Quit = [] { current_->quit_asked++; };
    Layers.Demo_Init = [] {
      current_->demo_inits++;
      Demo_Init();
    };
    // The sound layer as the volume page meets it: a channel switched on
    // takes its volume back, a volume set is the host's.
    Layers.pk_snd_toggle_music = [] {
      current_->sound_calls.push_back("toggle music");
      Music_Volume = 70;
      return 1;
    };
    Layers.pk_snd_toggle_effects = [] {
      current_->sound_calls.push_back("toggle effects");
      Sound_Volume = 70;
      return 1;
    };
    Layers.pk_snd_set_music_volume = [](int v) {
      current_->sound_calls.push_back("music " + std::to_string(v));
      Music_Volume = v;
    };
    Layers.pk_snd_set_sound_volume = [](int v) {
      current_->sound_calls.push_back("sound " + std::to_string(v));
      Sound_Volume = v;
    };
    Music_Volume = Sound_Volume = 75;
    Dsp_Init.languages = pk_dsp_language_load("data\\languages.txt");
    use_language(1);
  }
  void TearDown() override {
    Free_Game_Messages();
    Free_Credits();
    Free_High_Scores();
    Free_Language_Screen();
    pk_dsp_language_free(Dsp_Init.languages);
    Dsp_Init.languages = nullptr;
    HS_Entry = 0;
    HS_Rank = -1;
    Game_Over_Countdown = 0;
    Menu_Page = MENU_MAIN;
    Menu_Cursor = 0;
    Music_Volume = Sound_Volume = 75;
    current_ = nullptr;
    GameTest::TearDown();
  }

  // The language of that Number becomes current, with its texts.
  void use_language(int number) {
    pk_dsp_language_select(Dsp_Init.languages, number);
    Load_Language_Texts();
  }

  // One frame of the shell with these keys.
  void frame(const Keys& keys = {}, int pending = 1) {
    down = keys.down;
    released = keys.released;
    const harness::Controls& c = keys.controls;
    BYTE* control = Player_Input.control;
    control[CONTROL_UP] = c.up ? 0x80 : 0;
    control[CONTROL_DOWN] = c.down ? 0x80 : 0;
    control[CONTROL_LEFT] = c.left ? 0x80 : 0;
    control[CONTROL_RIGHT] = c.right ? 0x80 : 0;
    control[CONTROL_FIRE] = c.fire ? 0x80 : 0;
    control[CONTROL_JUMP] = c.jump ? 0x80 : 0;
    drawn.clear();
    run_frame(pending);
    down.clear();
    released.clear();
    for (int k : {CONTROL_UP, CONTROL_DOWN, CONTROL_LEFT, CONTROL_RIGHT, CONTROL_FIRE, CONTROL_JUMP}) control[k] = 0;
  }
  // Frames without keys until the key cooldown has run out.
  void settle() {
    for (int i = 0; i < 200 && Key_Cooldown > 0; i++) frame();
    ASSERT_EQ(Key_Cooldown, 0);
  }
  // A key struck once, then the cooldown waited out: Enter, Esc or one of the
  // player's directions.
  void enter() {
    frame({.released = {KEY_ENTER}});
    settle();
  }
  void esc() {
    frame({.down = {KEY_ESC}});
    settle();
  }
  void move(const harness::Controls& c) {
    frame({.controls = c});
    settle();
  }

  // The texts drawn in the last frame, in order.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Drawn& d : drawn)
      if (d.kind == Drawn::TEXT) out.push_back(d.text);
    return out;
  }
  const Drawn* find_text(const std::string& text) const {
    for (const Drawn& d : drawn)
      if (d.kind == Drawn::TEXT && d.text == text) return &d;
    return nullptr;
  }

  std::vector<Drawn> drawn;
  std::set<int> down, released;
  int quit_asked = 0;
  std::vector<std::string> sound_calls;
  int demo_inits = 0;

 private:
  static inline ScreensTest* current_ = nullptr;
};

}  // namespace screens
