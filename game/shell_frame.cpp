// The frame: the key array, the screen of the moment, present, the
// per-frame functions and the fixed game ticks; the timer and repaint
// callbacks.
#include <cstring>

#include "game/game.h"

void Clear_Keys(void) {
  if (mapa_teclado) std::memset(mapa_teclado, 0, 256);
}

void Decay_Arrow_Keys(void) {
  if (!mapa_teclado) return;
  static const int slots[] = {KEY_UP, KEY_DOWN, KEY_LEFT, KEY_RIGHT};
  for (int slot : slots) {
    int8_t& strength = mapa_teclado[slot];
    if (strength > 0) strength = static_cast<int8_t>(strength > 4 ? strength - 4 : 0);
  }
}

// A held key, button or full deflection lasts the previous frame's ticks
// plus three; a partial deflection is its own strength.
static int8_t arrow_strength(BYTE control) {
  if (control & 0x80) return static_cast<int8_t>(Frame_Ticks ? Frame_Ticks * 4 + 12 : 32);
  return static_cast<int8_t>(control);
}

int Continue_Key_Hit(void) {
  int mouse = Layers.pk_inp_get_mouse_swap() ? MOUSE_SECONDARY : MOUSE_PRIMARY;
  return Layers.pk_inp_released(KEY_ENTER) || Layers.pk_inp_released(KEY_SPACE) ||
         Layers.pk_inp_released(KEY_ESC) || Layers.pk_inp_released(KEY_F1) ||
         Layers.pk_inp_released(mouse);
}

void Fill_Keys(void) {
  Clear_Keys();
  if (!mapa_teclado) return;
  int8_t* keys = mapa_teclado;
  const BYTE* control = Player_Input.control;
  if (Demo_Playback && Layers.pk_inp_get_first_control()) keys[KEY_ATTRACT] = 1;
  bool ctrl_shift = Layers.pk_inp_is_down(KEY_LEFT_CTRL) && Layers.pk_inp_is_down(KEY_LEFT_SHIFT);
  if (ctrl_shift && Layers.pk_inp_released(KEY_L)) keys[KEY_NEXT_LEVEL] = 1;
  if (ctrl_shift && Layers.pk_inp_released(KEY_I)) Invulnerable = !Invulnerable;
  // Held through a level's intro, it starts a recording.
  if (ctrl_shift && Layers.pk_inp_is_down(KEY_R)) keys[KEY_RECORD] = 1;
  if (Layers.pk_inp_is_down(KEY_ESC)) keys[KEY_ESC] = 1;
  if (Layers.pk_inp_released(KEY_P)) keys[KEY_P] = 1;
  if (Layers.pk_inp_released(KEY_F1)) Layers.Open_Help_Screen();
  if (Menu_Open ? Continue_Key_Hit() : Layers.pk_inp_is_down(KEY_ENTER)) keys[KEY_ENTER] = 1;
  if (Layers.pk_inp_is_down(KEY_TAB)) keys[KEY_TAB] = 1;
  if (control[CONTROL_LEFT]) {
    keys[KEY_LEFT] = arrow_strength(control[CONTROL_LEFT]);
  } else if (control[CONTROL_RIGHT]) {
    keys[KEY_RIGHT] = arrow_strength(control[CONTROL_RIGHT]);
  }
  if (control[CONTROL_UP]) {
    keys[KEY_UP] = arrow_strength(control[CONTROL_UP]);
  } else if (control[CONTROL_DOWN]) {
    keys[KEY_DOWN] = arrow_strength(control[CONTROL_DOWN]);
  }
  if (control[CONTROL_FIRE] && !Menu_Open) keys[KEY_SPACE] = 1;
  if (control[CONTROL_JUMP] && !Menu_Open) keys[KEY_ENTER] = 1;
}

int Run_Ticks(void) {
  // Ticks beyond the cap are dropped; ticks the timer adds while these run
  // wait for the next frame, so a slow tick cannot keep the frame from ending.
  int32_t pending = Pending_Ticks.load();
  while (pending > GAME_MAX_TICKS_PER_FRAME &&
         !Pending_Ticks.compare_exchange_weak(pending, GAME_MAX_TICKS_PER_FRAME)) {
  }
  if (pending < 0) {
    while (pending < 0 && !Pending_Ticks.compare_exchange_weak(pending, 0)) {
    }
    return 0;
  }
  if (pending == 0) return 0;
  int budget = pending > GAME_MAX_TICKS_PER_FRAME ? GAME_MAX_TICKS_PER_FRAME : pending;
  int run = 0;
  while (run < budget) {
    Game_Step = GAME_TICK_STEP;
    ++run;
    if (!Paused && !Game_Over_Countdown && !Picture_Timer && !Help_Screen.open) Layers.Game_Tick();
    Decay_Arrow_Keys();
    // The game may itself set the count (a new level starts it afresh).
    if (Pending_Ticks.fetch_sub(1) - 1 <= 0) break;
  }
  return run;
}

void Run_Frame(void) {
  // 1.
  Layers.pk_inp_update();
  Layers.pk_play_update();
  // 2.
  if (Keys_Ready) Fill_Keys();
  // 3.
  if (!Language_Chosen) {
    Layers.Language_Screen();
    Clear_Keys();
  } else if (Help_Screen.open) {
    Layers.Help_Screen_Draw(&Help_Screen, &Screen_Bitmap);
    if (static_cast<int32_t>(Layers.GetTickCount() - Help_Screen.next_allowed) >= 0 &&
        Continue_Key_Hit()) {
      Layers.Help_Screen_Close(&Help_Screen);
      Clear_Keys();
    }
  } else if (Picture_Timer) {
    Layers.Draw_Background();
  } else {
    Layers.Render_Game_View();
  }
  // 4.
  float elapsed = static_cast<float>(Pending_Ticks.load() + 1);
  if (!Help_Screen.open && Language_Chosen) Layers.Draw_Overlay(elapsed);
  // 5.
  Layers.pk_dsp_display_update();
  // 6.
  Layers.Update_Key_Cooldown(elapsed);
  Layers.Update_Game_State(elapsed);
  // 7.-8.
  Frame_Ticks = Run_Ticks();
  Clear_Keys();
}

void Timer_Callback(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  if (App_Active.load() && Mode_Set.load()) {
    Pending_Ticks.fetch_add(1);
    Layers.SetEvent(Tick_Event);
  }
  if (Digital_Music.load() && Music_Running.load()) Layers.pk_snd_music_update(Current_Music.load());
}

void Repaint_Callback(void) {
  if (!Game_Running) return;
  Layers.Set_Viewport(Screen_Bitmap.height - 1, Screen_Bitmap.width - 1);
  if (Picture_Timer == 0) {
    Layers.Render_Game_View();
  } else {
    Layers.Draw_Background();
  }
}
