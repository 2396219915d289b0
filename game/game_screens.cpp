// Screens and overlay: the game view with the attract mode's credits, what
// is drawn over it (HUD, captions, pause, attract texts, game over and the
// high-score name), the per-frame game state (lost lives, game over, Esc)
// and the starts of attract mode, a new game and a level change.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "game/game.h"

int32_t Paused = 0;
int32_t Picture_Timer = 0;
int32_t Game_Over_Countdown = 0;
int32_t HS_Entry = 0;
int32_t HS_Rank = -1;
int32_t HS_Cursor = 0;
int32_t HS_Blink = 0;
double HS_Blink_Timer = 10;

namespace {

constexpr double ESC_COOLDOWN = 120;
constexpr double PAUSE_COOLDOWN = 120;
constexpr int GAME_OVER_TICKS = 150;
constexpr int CREDITS_SHOWN = 12;  // lines of the credits in view
constexpr int ATTRACT_SPRITE = 159;
constexpr int NAME_LETTERS = 3;  // HS_Cursor 3 confirms
constexpr double BLINK_TICKS = 10;
const char k_alphabet[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ.,;!@#$%&*()+-=";

double less(double value, double elapsed) { return std::max(0.0, value - elapsed); }

// A small text ending at x = 155, as the attract texts and the wait text.
void draw_right_text(const char* text, double y, int tint) {
  const int length = int(std::strlen(text));
  if (length) Layers.Draw_Sprite_Text(text, 155 - 6 * length, y, tint, 15, 0, 8, 10, 0, 0, 6);
}

// The credits of attract mode: twelve lines scroll up, fading in and out at
// the edges of the view.
void draw_credits(void) {
  const double a = Credits_Scroll / 12;
  for (int i = int(a); i < a + CREDITS_SHOWN; i++) {
    if (i < 0 || i >= GAME_CREDITS_MAX) continue;
    int alpha;
    if (a + 0.5 <= i && i <= a + 7.5) {
      alpha = 0;
    } else if (a + 0.4 <= i && i <= a + 7.6) {
      alpha = 1;
    } else if (a + 0.3 <= i && i <= a + 7.7) {
      alpha = 2;
    } else if (a + 0.2 <= i && i <= a + 7.8) {
      alpha = 3;
    } else {
      continue;
    }
    Draw_Centred_Text(Game_Credit(i), 12 * i - Credits_Scroll, 10, alpha);
  }
}

// The letter after (step 1) or before (-1) in the name alphabet; a letter
// not in it counts as the space.
char next_letter(char letter, int step) {
  const int count = int(sizeof k_alphabet) - 1;
  const char* at = letter ? std::strchr(k_alphabet, letter) : nullptr;
  const int index = at ? int(at - k_alphabet) : 0;
  return k_alphabet[((index + step) % count + count) % count];
}

// Back to attract mode with the menu open, once the game is over.
void end_game_over(void) {
  Game_Over_Countdown = 0;
  HS_Rank = -1;
  HS_Entry = 0;
  Free_High_Scores();
  Menu_Open = 1;
  Menu_Page = MENU_MAIN;
  Menu_Cursor = 0;
  Clear_Level_Started();
  Attract_Music_Armed = 1;
  Layers.Demo_Init();
}

// The keys of the name entry; false once the entry has ended.
bool edit_name(void) {
  const int8_t* keys = mapa_teclado;
  char* name = Hi_Score_Table[HS_Rank].name;
  if (Key_Cooldown != 0 || !name) return true;
  if ((keys[KEY_UP] > 0 || keys[KEY_DOWN] > 0) && HS_Cursor < NAME_LETTERS) {
    Play_Sample(12);
    name[HS_Cursor] = next_letter(name[HS_Cursor], keys[KEY_UP] > 0 ? 1 : -1);
    Key_Cooldown = 40;
  } else if (keys[KEY_SPACE] == 1 || keys[KEY_ENTER] == 1) {
    Play_Sample(13);
    HS_Cursor++;
    Key_Cooldown = 120;
    if (HS_Cursor > NAME_LETTERS) {
      Save_High_Scores();
      end_game_over();
      return false;
    }
  } else if ((keys[KEY_LEFT] > 0 && HS_Cursor > 0) || (keys[KEY_RIGHT] > 0 && HS_Cursor < NAME_LETTERS)) {
    Play_Sample(13);
    Key_Cooldown = 80;
    HS_Cursor += keys[KEY_LEFT] > 0 ? -1 : 1;
  }
  return true;
}

void run_game_over(float elapsed) {
  if (Game_Over_Countdown > 1) Draw_Centred_Text(Game_Message(21), 45, 14, 0);
  if (!HS_Entry) Game_Over_Countdown -= int(elapsed);
  if (Game_Over_Countdown <= 0) {
    Game_Over_Countdown = 0;
    Load_High_Scores();
    const int rank = High_Score_Rank(Score);
    if (rank < 0) {
      end_game_over();
      return;
    }
    HS_Rank = rank;
    Insert_High_Score(rank, Score);
    HS_Entry = 1;
    Play_Music("snd\\hiscore.s3m");
    Game_Over_Countdown = 1;
    HS_Cursor = 0;
  }
  if (!HS_Entry || !edit_name()) return;
  Draw_High_Scores();
  if (HS_Blink) {
    const double x = 9 * HS_Cursor + 38;
    Layers.Draw_Sprite_Text("-", x, 19 * HS_Rank + 33, 0, 15, 0, 11, 15, 0, 0, 9);
    Layers.Draw_Sprite_Text("-", x, 19 * HS_Rank + 13, 0, 15, 0, 11, 15, 0, 0, 9);
  }
  HS_Blink_Timer -= elapsed;
  if (HS_Blink_Timer <= 0 || HS_Blink_Timer > BLINK_TICKS) {
    HS_Blink = !HS_Blink;
    HS_Blink_Timer = BLINK_TICKS;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Text layout

int Centred_Text_Size(int length, int size) {
  if (length > 0 && length * (size - 2) >= 128) return 125 / length + 2;
  return size;
}

void Draw_Centred_Text(const char* text, double y, int size, int alpha_steps) {
  const int length = int(std::strlen(text));
  if (!length) return;
  const int drawn = Centred_Text_Size(length, size);
  const int advance = drawn - 2;
  Layers.Draw_Sprite_Text(text, 80 - length * advance / 2, y, 0, 15, alpha_steps, drawn, size == 10 ? 10 : 14, 0,
                          0, advance);
}

// ---------------------------------------------------------------------------
// Starts

void Start_New_Game(void) {
  Clear_Level_Started();
  Picture_Entry = 0;
  Score = 0;
  Bonus_Count = 0;
  Jumps = 5;
  Weapon = 0;
  Demo_Playback = 0;
  Menu_Open = 0;
  Paused = 0;
  Level = 1;
  World = 1;
  Lives = 3;
  if (Extra_Level_Loaded) {
    Free_Extra_Level();
    Extra_Level_Loaded = 0;
  }
  Picture_Timer = 0;
  Start_Level();
  if (!Background_Loaded) Pending_Ticks.store(1);
}

void Start_Attract_Mode(void) {
  Key_Cooldown = 0;
  Lives = 0;
  Life_Lost = 0;
  Menu_Open = 0;
  Menu_Page = MENU_MAIN;
  Menu_Cursor = 0;
  Paused = 0;
  Demo_Playback = 1;
}

void change_level(int world, int level) {
  Clear_Level_Started();
  if (world < 0 || world > 99) Engine_Error("Wrong xworld number in change_level!");
  if (level < 0 || level > 99) Engine_Error("Wrong xlevel number in change_level!");
  Start_Level();
  Play_Music("snd\\toys.s3m");
  if (!Background_Loaded) Pending_Ticks.store(1);
}

// ---------------------------------------------------------------------------
// Per frame

void Render_Game_View(void) {
  if (Background_Preference || Picture_Timer) Draw_Background();
  if (!Picture_Timer) Render_World(Camera_X, Camera_Y + Jump_Height, Camera_Z + 1.2 * Jump_Height, 0);
  if (Demo_Playback && !Menu_Open) draw_credits();
}

void Draw_Overlay(float elapsed) {
  // 1.
  if (!Demo_Playback && !HS_Entry) Draw_HUD();
  Draw_Bonus_Letters();
  // 2.
  if (!Paused) {
    if (!Menu_Open && !Game_Over_Countdown && !Picture_Timer &&
        (Level_Caption_Timer != 0 || (Intro && Bonus_Results_Timer <= 0))) {
      Level_Caption_Timer = less(Level_Caption_Timer, elapsed);
      char caption[160];
      std::snprintf(caption, sizeof caption, "%s %d", Game_Message(22), Level);
      Draw_Centred_Text(caption, 45, 10, 0);
    }
  } else if (!Menu_Open && !Game_Over_Countdown) {
    Draw_Centred_Text(Game_Message(18), 45, 14, 0);
    if (mapa_teclado && mapa_teclado[KEY_P] == 1 && Key_Cooldown == 0) {
      Paused = 0;
      Key_Cooldown = PAUSE_COOLDOWN;
    }
  }
  // 3.
  if (Picture_Timer > 0) {
    Picture_Timer -= int(elapsed);
    if (Picture_Timer <= 0) {
      Picture_Timer = 0;
      Demo_End = 1;
    }
  }
  // 4.
  if (Demo_Playback && !Menu_Open && !Demo_End) {
    if (!Picture_Timer) draw_right_text(Game_Message(19), 95, 0);
    draw_right_text(Game_Message(20), 108, 7);
    if (sprites && sprites[ATTRACT_SPRITE].defined) {
      const Sprite_Record& s = sprites[ATTRACT_SPRITE];
      Layers.Draw_Sprite(ATTRACT_SPRITE, s.user[0], s.user[1], 0, 15, s.alpha_steps, s.height, s.width, 0, 0);
    }
  }
  // 5.
  if (Recording) Layers.Draw_Sprite_Text("SAVING", 10, 100, 0, 15, 0, 10, 14, 0, 0, 8);
  // 6.
  if (Game_Over_Countdown > 0 && mapa_teclado) run_game_over(elapsed);
  // 7.
  if (Extra_Life_Flash > 0) {
    Draw_Centred_Text(Game_Message(38), 27, 14, 0);
    Extra_Life_Flash = less(Extra_Life_Flash, elapsed);
  }
  // 8.
  if (Bonus_Caption_Timer > 0) {
    Draw_Centred_Text(Game_Message(43), 10, 10, 0);
    Bonus_Caption_Timer = less(Bonus_Caption_Timer, elapsed);
  }
  // 9.
  if (Menu_Open) Game_Menu(elapsed);
  // 10. Only attract mode has a demo to end: a game started from the menu
  // over a demo's last frame stays.
  if (Demo_End && Demo_Playback) {
    Clear_Level_Started();
    Layers.Demo_Init();
  }
}

void Update_Key_Cooldown(float elapsed) { Key_Cooldown = less(Key_Cooldown, elapsed); }

void Update_Game_State(float elapsed) {
  // 1.
  if (Life_Lost) {
    Life_Lost = 0;
    Player_Dead = 0;
    const int lives_before = Lives--;
    Weapon = 0;
    if (lives_before >= 2) {
      Jumps = 5;
      Reset_Player();
      Hide_Bugs(Level);
    } else {
      Game_Over_Countdown = GAME_OVER_TICKS;
      HS_Entry = 0;
      Paused = 1;
      Play_Sample(11);
    }
  }
  // 2.
  if (!Menu_Open) Key_Cooldown = less(Key_Cooldown, elapsed);
  int8_t* keys = mapa_teclado;
  if (!keys) return;
  // 3.
  if (Demo_Playback && !Menu_Open && Any_Key_Slot_Hit()) keys[KEY_ESC] = 1;
  // 4.
  if (keys[KEY_ESC] != 1 || Key_Cooldown != 0) return;
  keys[KEY_ESC] = 0;
  if (Menu_Open || HS_Entry || Game_Over_Countdown) return;
  Play_Sample(8);
  Attract_Idle = ATTRACT_IDLE_TICKS;
  Key_Cooldown = ESC_COOLDOWN;
  Menu_Open = 1;
  if (!Demo_Playback) Paused = 1;
  if (Recording) End_Recording();
}

void Show_Wait_Text(void) {
  if (!sprites) return;
  draw_right_text(Game_Message(40), 108, 0);
  Present_Screen();
}
