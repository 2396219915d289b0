// The in-game menu: its pages, the cursor and the keys that move it, the
// actions of each line, and the volume page's bars.
#include <cstdio>
#include <cstring>

#include "game/game.h"

int32_t Menu_Open = 0;
int32_t Menu_Page = MENU_MAIN;
int32_t Menu_Cursor = 0;
double Attract_Idle = ATTRACT_IDLE_TICKS;

namespace {

constexpr double MENU_KEY_COOLDOWN = 40;
constexpr double ESC_COOLDOWN = 120;
constexpr int VOLUME_STEP = 10;
constexpr int VOLUME_MAX = 100;
constexpr int VOLUME_UNAVAILABLE = -1;
constexpr int VOLUME_OFF = -2;
constexpr int CURSOR_SPRITE = 100;
constexpr int VOLUME_LINE_SIZE = 120;

struct PAGE {
  const char* text[MENU_LINES];
  int first, last;  // selectable lines; first -1 for none
  char music[VOLUME_LINE_SIZE], sound[VOLUME_LINE_SIZE];
};

// The volume line of one channel: unavailable, off, silent, or its bar.
const char* volume_line(int volume, int unavailable, int off, int silent, int bar, const char* missing, char* out,
                        size_t size) {
  if (volume == VOLUME_UNAVAILABLE) return Game_Message(unavailable);
  if (volume == VOLUME_OFF) return Game_Message(off);
  if (volume == 0) return Game_Message(silent);
  if (!Volume_Bar(Game_Message(bar), volume, out, size)) {
    Engine_Error("%s", missing);
    return "";
  }
  return out;
}

void build_page(int page, PAGE& p) {
  for (const char*& t : p.text) t = "";
  p.first = 0;
  p.last = MENU_LINES - 1;
  auto lines = [&p](std::initializer_list<int> messages) {
    int i = 0;
    for (int m : messages) p.text[i++] = m < 0 ? "" : Game_Message(m);
  };
  switch (page) {
    case MENU_MAIN:
      lines({Demo_Playback ? 0 : 1, 2, 3, 4, 23, 6});
      break;
    case MENU_QUIT:
      lines({7, 8, 9, -1, 10, 11});
      p.first = 4;
      break;
    case MENU_HIGH_SCORES:
      p.first = p.last = -1;
      break;
    case MENU_ABANDON:
      lines({12, 13, 14, -1, 15, 16});
      p.first = 4;
      break;
    case MENU_OPTIONS:
      lines({-1, Floor_Preference ? 34 : 35, 32});
      p.first = 1;
      p.last = 2;
      break;
    case MENU_VOLUME:
      p.text[0] = volume_line(Get_Music_Volume(), 46, 47, 25, 24, "Cant find volume bar for music!", p.music,
                              sizeof p.music);
      p.text[1] = volume_line(Get_Sound_Volume(), 44, 45, 27, 26, "Cant find volume bar for sound!", p.sound,
                              sizeof p.sound);
      p.text[5] = Game_Message(32);
      break;
    default:
      p.first = p.last = -1;
      break;
  }
}

// The next (step 1) or previous (step -1) line with a text, wrapping within
// the selectable lines; the cursor stays when none has one.
int move_cursor(const PAGE& p, int cursor, int step) {
  const int span = p.last - p.first + 1;
  for (int k = 1; k <= span; k++) {
    int line = cursor + step * k;
    while (line > p.last) line -= span;
    while (line < p.first) line += span;
    if (*p.text[line]) return line;
  }
  return cursor;
}

void draw_page(const PAGE& p) {
  for (int line = 0; line < MENU_LINES; line++) {
    const char* text = p.text[line];
    const int length = int(std::strlen(text));
    if (!length) continue;
    int size = Menu_Page == MENU_OPTIONS ? 10 : (Menu_Page == MENU_VOLUME && line < 2) ? 8 : 14;
    size = Menu_Line_Size(length, size);
    const int advance = size - 2;
    const double y = 14 + 16 * line;
    const bool cursor = line == Menu_Cursor && p.first >= 0;
    const bool lit = line < p.first || cursor;
    if (cursor) Layers.Draw_Sprite(CURSOR_SPRITE, 65 - advance * length / 2, y, 0, 15, 0, 14, 14, 1, 0);
    Layers.Draw_Sprite_Text(text, 79 - advance * length / 2, y, lit ? 0 : 7, 15, lit ? 0 : 2, size, size, 0, 0,
                            advance);
  }
}

// One volume step on a channel; a switched-off channel is switched on
// instead. Enter (step 0) goes up and wraps past full to silence.
void step_volume(int line, int step) {
  const bool music = line == 0;
  const int volume = music ? Get_Music_Volume() : Get_Sound_Volume();
  if (volume == VOLUME_OFF) {
    if (music) {
      Layers.pk_snd_toggle_music();
    } else {
      Layers.pk_snd_toggle_effects();
    }
    return;
  }
  if (volume < 0) return;
  int next = volume;
  if (step == 0) {
    next = volume + VOLUME_STEP > VOLUME_MAX ? 0 : volume + VOLUME_STEP;
  } else if (step < 0) {
    if (volume <= 0) return;
    next = volume - VOLUME_STEP;
  } else {
    if (volume >= VOLUME_MAX) return;
    next = volume + VOLUME_STEP;
  }
  if (music) {
    Layers.pk_snd_set_music_volume(next);
  } else {
    Layers.pk_snd_set_sound_volume(next);
  }
}

void go_to(int page, int cursor) {
  Menu_Page = page;
  Menu_Cursor = cursor;
}

// Enter or Space on the cursor's line; false when the frame's menu work
// ends there (a new game without a background picture, whose first frame
// comes at once).
bool line_action(void) {
  switch (Menu_Page) {
    case MENU_MAIN:
      switch (Menu_Cursor) {
        case 0:
          if (!Demo_Playback) {
            go_to(MENU_ABANDON, 5);
            break;
          }
          Start_New_Game();
          return Background_Loaded != 0;
        case 1:
          go_to(MENU_OPTIONS, 0);
          break;
        case 2:
          Load_High_Scores();
          go_to(MENU_HIGH_SCORES, 0);
          break;
        case 3:
          Layers.Open_Help_Screen();
          break;
        case 4:
          go_to(MENU_VOLUME, 0);
          break;
        case 5:
          Menu_Page = MENU_QUIT;
          break;
        default:
          break;
      }
      break;
    case MENU_QUIT:
      if (Menu_Cursor == 4) {
        Set_Video_Mode(3);
        Layers.Engine_Quit();
      } else if (Menu_Cursor == 5) {
        Menu_Page = MENU_MAIN;
      }
      break;
    case MENU_ABANDON:
      if (Menu_Cursor == 4) {
        go_to(MENU_MAIN, 0);
        Clear_Level_Started();
        Attract_Music_Armed = 1;
        Layers.Demo_Init();
      } else if (Menu_Cursor == 5) {
        go_to(MENU_MAIN, 0);
      }
      break;
    case MENU_OPTIONS:
      if (Menu_Cursor == 1) {
        Floor_Preference = !Floor_Preference;
        if (!Picture_Timer) {
          Floor_Dirty = 1;
          Build_Floor();
        }
      } else if (Menu_Cursor == 2) {
        Save_Preferences();
        go_to(MENU_MAIN, 1);
      }
      break;
    case MENU_VOLUME:
      if (Menu_Cursor == 0 || Menu_Cursor == 1) {
        step_volume(Menu_Cursor, 0);
      } else if (Menu_Cursor == 5) {
        go_to(MENU_MAIN, 4);
      }
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

int Any_Key_Slot_Hit(void) {
  for (int k = 0; k < 256; k++)
    if (mapa_teclado[k] == 1) return 1;
  return 0;
}

int Menu_Line_Size(int length, int size) {
  if (length > 0 && (size - 2) * length > 115) return 115 / length + 2;
  return size;
}

int Volume_Bar(const char* message, int volume, char* out, size_t size) {
  if (!size) return 0;
  std::snprintf(out, size, "%s", message ? message : "");
  char* bar = std::strchr(out, '-');
  if (!bar) return 0;
  const size_t offset = volume < 11 ? 0 : size_t(volume / 10 - 1);
  // A bar shorter than the volume's mark takes it on its last character.
  const size_t room = std::strlen(bar);
  bar[offset < room ? offset : room - 1] = '*';
  return 1;
}

void Game_Menu(float elapsed) {
  int8_t* keys = mapa_teclado;
  if (!keys) return;
  // 1.
  PAGE page;
  build_page(Menu_Page, page);
  if (page.first >= 0) {
    if (Menu_Cursor < page.first) Menu_Cursor = page.first;
    if (Menu_Cursor > page.last) Menu_Cursor = page.last;
  }
  // 2.
  if (Menu_Page == MENU_HIGH_SCORES) {
    Draw_High_Scores();
  } else {
    draw_page(page);
  }
  // 3.
  if (Demo_Playback) {
    if (Any_Key_Slot_Hit()) {
      Attract_Idle = ATTRACT_IDLE_TICKS;
    } else {
      Attract_Idle -= elapsed;
      if (Attract_Idle <= 0) keys[KEY_ESC] = 1;
    }
  }
  // 4.
  if (Menu_Page == MENU_HIGH_SCORES && Key_Cooldown == 0 && Any_Key_Slot_Hit()) keys[KEY_ESC] = 1;
  // 5.
  if (keys[KEY_ESC] == 1 && Key_Cooldown == 0) {
    keys[KEY_ESC] = 0;
    Play_Sample(8);
    Key_Cooldown = ESC_COOLDOWN;
    if (Menu_Page == MENU_MAIN) {
      Menu_Open = 0;
      Paused = 0;
    } else {
      Menu_Cursor = 0;
      if (Menu_Page == MENU_HIGH_SCORES) {
        Free_High_Scores();
        Menu_Cursor = 2;
      } else if (Menu_Page == MENU_OPTIONS) {
        Menu_Cursor = 1;
        Save_Preferences();
      }
      Menu_Page = MENU_MAIN;
    }
  }
  // 6.
  if ((keys[KEY_ENTER] == 1 || keys[KEY_SPACE] == 1) && Key_Cooldown == 0) {
    Key_Cooldown = MENU_KEY_COOLDOWN;
    Play_Sample(9);
    if (!line_action()) return;
  } else if (Menu_Page == MENU_VOLUME && Key_Cooldown == 0 && (Menu_Cursor == 0 || Menu_Cursor == 1)) {
    // 7.
    const int step = keys[KEY_LEFT] > 0 ? -1 : keys[KEY_RIGHT] > 0 ? 1 : 0;
    if (step) {
      Key_Cooldown = MENU_KEY_COOLDOWN;
      Play_Sample(9);
      step_volume(Menu_Cursor, step);
    }
  }
  // 8.
  if (Key_Cooldown == 0 && page.first >= 0 && (keys[KEY_DOWN] > 0 || keys[KEY_UP] > 0)) {
    Play_Sample(10);
    // Lines may have changed with the keys above.
    build_page(Menu_Page, page);
    if (page.first >= 0) Menu_Cursor = move_cursor(page, Menu_Cursor, keys[KEY_DOWN] > 0 ? 1 : -1);
    Key_Cooldown = MENU_KEY_COOLDOWN;
  }
}
