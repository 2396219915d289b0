// The game's window hook with its menu commands, and the orderly shutdown.
#include "game/game.h"

// Set once the shutdown has run: the layers behind the input and sound hooks
// are gone, so later messages go to the display layer only.
int32_t Game_Shut_Down = 0;

void Game_Shutdown(void) {
  if (Game_Shut_Down) return;
  Game_Shut_Down = 1;
  Game_Alive = 0;
  Layers.pk_dsp_timer_deinit(&Timer_Id);
  Pending_Ticks.store(0);
  Layers.Help_Screen_Close(&Help_Screen);
  Layers.pk_snd_music_stop(Current_Music.load());
  Layers.Game_Exit();
  Layers.pk_snd_music_free(Current_Music.load());
  Current_Music.store(0);
  Music_Loaded = 0;
  for (int n = 0; n < GAME_SAMPLES; ++n) {
    if (Sample_Table[n]) Layers.pk_snd_free(Sample_Table[n]);
    Sample_Table[n] = nullptr;
  }
  Layers.pk_snd_deinit();
  Layers.pk_font_deinit();
  Layers.pk_dsp_close();
  Layers.pk_dsp_language_free(Dsp_Init.languages);
  Dsp_Init.languages = nullptr;
  Layers.pk_play_deinit();
  Layers.pk_inp_deinit();
  Layers.pk_io_deinit();
  Layers.pk_str_deinit();
  Layers.pk_mem_deinit();
  Layers.pk_list_deinit();
  Layers.pk_error_deinit();
  Layers.pk_sys_deinit();
}

LRESULT Game_Window_Hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) {
    Game_Shutdown();
  } else if (message == WM_COMMAND && !Game_Shut_Down) {
    switch (LOWORD(wparam)) {
      case CMD_BACK_TO_GAME:
        Layers.PostMessageA(window, WM_LBUTTONDOWN, 0, 0);
        break;
      case CMD_EXIT:
        Layers.PostMessageA(window, WM_CLOSE, 0, 0);
        break;
      case CMD_HELP_TOPICS:
        Layers.Open_Help_Screen();
        break;
      case CMD_ABOUT:
        Layers.DialogBoxParamA(Dsp_Init.instance, "AboutBox", window, About_Box_Proc, 0);
        break;
      default:
        break;
    }
  }
  if (!Game_Shut_Down) {
    Layers.pk_inp_wnd_proc(window, message, wparam, lparam);
    Layers.pk_snd_wnd_proc(window, message, wparam, lparam);
  }
  return Layers.pk_dsp_wnd_proc(window, message, wparam, lparam);
}
