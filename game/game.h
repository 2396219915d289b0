// The game: start-up shell, main loop and tick timing, and the entry points
// of the game's own modules that the shell drives.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "core/pk_str.h"
#include "display/pk_bit.h"
#include "display/pk_dsp.h"
#include "display/pk_font.h"
#include "input/pk_inp.h"
#include "input/pk_play.h"
#include "platform/mmsystem.h"
#include "platform/win_base.h"
#include "platform/win_user.h"
#include "sound/pk_snd.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);

// ---------------------------------------------------------------------------
// Shell state

#define GAME_SAMPLES 31
#define GAME_MAX_TICKS_PER_FRAME 20
#define GAME_TICK_STEP 0.3
#define GAME_TICK_MS 10

// Keyboard scan codes the shell reads.
enum {
  KEY_ESC = 1,
  KEY_TAB = 15,
  KEY_I = 23,
  KEY_P = 25,
  KEY_ENTER = 28,
  KEY_LEFT_CTRL = 29,
  KEY_ATTRACT = 30,  // the attract-mode "any control" slot
  KEY_L = 38,
  KEY_LEFT_SHIFT = 42,
  KEY_SPACE = 57,
  KEY_F1 = 59,
  KEY_NEXT_LEVEL = 63,  // the next-level cheat's slot
  KEY_UP = 72,
  KEY_LEFT = 75,
  KEY_RIGHT = 77,
  KEY_DOWN = 80,
  MOUSE_PRIMARY = 408,
  MOUSE_SECONDARY = 409,
};

// Controls of the player record, 0-based.
enum {
  CONTROL_UP = 0,
  CONTROL_DOWN = 1,
  CONTROL_LEFT = 2,
  CONTROL_RIGHT = 3,
  CONTROL_FIRE = 6,
  CONTROL_JUMP = 7,
};

// Menu commands of the game.
#define CMD_BACK_TO_GAME 40004
#define CMD_EXIT 40005
#define CMD_HELP_TOPICS 41001
#define CMD_ABOUT 41002

extern std::atomic<int32_t> Pending_Ticks;
extern double Game_Step;
extern int32_t Game_Running;
extern int32_t Game_Alive;
extern PK_DSP_FLAG App_Active, Mode_Set, Fullscreen_On, Low_Res_Fullscreen, High_Res_Fullscreen;
extern PK_SND_FLAG Music_Running;
extern PK_SND_FLAG Digital_Music, Sound_Effects, Music_Volume, Sound_Volume, Interpolation;
extern std::atomic<int32_t> Current_Music;
extern int32_t Music_Loaded;
extern const char* const Sample_Files[GAME_SAMPLES];
extern PK_SOUND* Sample_Table[GAME_SAMPLES];
extern UINT Timer_Id;
extern PK_BITMAP Screen_Bitmap;
extern PK_VIDEO_MODE Current_Video_Mode;
extern PK_PLAYER_INPUT Player_Input;
extern int8_t* mapa_teclado;
extern uint8_t Keys_Ready;
extern uint8_t Invulnerable;
extern int32_t Language_Chosen;
// Set once the shutdown has run.
extern int32_t Game_Shut_Down;
// Ticks run by the last frame (the next frame's arrow strengths).
extern int32_t Frame_Ticks;

// The start-up records the shell fills.
extern PK_DSP_INIT Dsp_Init;
extern PK_DSP_OPEN Dsp_Open;
extern PK_SND_INIT Snd_Init;
extern PK_IO_INIT Io_Init;
extern PK_MEM_INIT Mem_Init;
extern PK_SYS_INFO Sys_Info;
extern char Resource_File[51];
extern char Settings_File[51];
extern char Help_File[51];

// ---------------------------------------------------------------------------
// Shell entry points

void Timer_Callback(UINT timer_id, UINT message, DWORD_PTR user, DWORD_PTR reserved1,
                    DWORD_PTR reserved2);
void Repaint_Callback(void);
LRESULT Game_Window_Hook(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
void Game_Shutdown(void);
void Play_Sample(int n);
void Play_Music(const char* file_name);
void Stop_Music(void);
void Present_Screen(void);
int Continue_Key_Hit(void);
int Get_Sound_Effects_On(void);
int Get_Music_On(void);
int Get_Fullscreen(void);
int Get_Low_Res_Fullscreen(void);
int Get_High_Res_Fullscreen(void);
int Get_Music_Volume(void);
int Get_Sound_Volume(void);
void Setup_Player_Keys(void);
void Clear_Keys(void);
void Decay_Arrow_Keys(void);

// One pass of the main loop: 0 to go on, 1 when WM_QUIT came (its wParam in
// *exit_code).
int Main_Loop_Pass(int* exit_code);
// One frame: input, key fill, the screen, present, per-frame functions and
// the pending ticks.
void Run_Frame(void);
// The frame's key fill of mapa_teclado.
void Fill_Keys(void);
// The frame's tick loop; returns the ticks run.
int Run_Ticks(void);

// ---------------------------------------------------------------------------
// The game's own modules, as the shell calls them

// Game tick.
void Game_Tick(void);
// Game data files, preferences and level set-up.
int Game_Init(int mode, int max_x, int max_y);
void Game_Exit(void);
// Languages and game texts.
void Load_Language_Texts(void);
void read_languages(void);
void Language_Screen(void);
int Open_Help_Screen(void);
// Screens, in-game menu and overlay.
extern int32_t Paused;
extern int32_t Menu_Open;
extern int32_t Picture_Timer;
extern int32_t Game_Over_Countdown;
void Start_Attract_Mode(void);
void Render_Game_View(void);
void Draw_Overlay(float elapsed);
void Update_Key_Cooldown(float elapsed);
void Update_Game_State(float elapsed);
// Attract mode and demo recordings.
extern int32_t Demo_Playback;
void Demo_Init(void);
// Help screen.
struct HELP_SCREEN {
  int32_t open;
  DWORD next_allowed;  // tick count from which a key closes it
};
extern HELP_SCREEN Help_Screen;
void Help_Screen_Draw(HELP_SCREEN* help, PK_BITMAP* screen);
void Help_Screen_Close(HELP_SCREEN* help);
// About box.
INT_PTR About_Box_Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The program's resource table, handed to the platform by WinMain.
void Game_Resources_Register(void);

// ---------------------------------------------------------------------------
// The layer entry points the shell calls at start-up, in the main loop, in
// the frame and at shutdown. The table holds the real functions; a test puts
// its own in to watch the order and make a layer fail.
#define GAME_LAYER_CALLS(X)                                                           \
  X(LoadStringA, int, (HINSTANCE, UINT, LPSTR, int))                                 \
  X(pk_dsp_message_box, int, (const char*, const char*, UINT))                       \
  X(pk_sys_init, int, (PK_SYS_INFO*))                                                \
  X(pk_sys_deinit, void, (void))                                                     \
  X(pk_error_init, int, (const PK_ERROR_INIT*))                                      \
  X(pk_error_deinit, int, ())                                                        \
  X(pk_list_init, int, (const PK_ERROR_INIT*))                                       \
  X(pk_list_deinit, void, ())                                                        \
  X(pk_mem_init, int, (const PK_MEM_INIT*))                                          \
  X(pk_mem_deinit, int, ())                                                          \
  X(pk_str_init, int, (const PK_ERROR_INIT*))                                        \
  X(pk_str_deinit, int, ())                                                          \
  X(pk_io_init, int, (PK_IO_INIT*))                                                  \
  X(pk_io_deinit, int, ())                                                           \
  X(pk_font_init, int, (const PK_ERROR_INIT*))                                       \
  X(pk_font_deinit, void, (void))                                                    \
  X(pk_io_ini_get_string, int, (const char*, const char*, char*, int, const char*))  \
  X(pk_io_ini_get_int, int, (const char*, const char*, int*, const char*))           \
  X(pk_io_ini_get_path, const char*, ())                                             \
  X(pk_io_init_settings, int, (const char*, const char*))                            \
  X(pk_dsp_language_load, PK_LANGUAGES*, (const char*))                              \
  X(pk_dsp_language_free, int, (PK_LANGUAGES*))                                      \
  X(read_languages, void, (void))                                                    \
  X(pk_dsp_splash_on, int, (const char*, const char*, PK_DSP_INIT*))                 \
  X(pk_dsp_splash_off, void, (void))                                                 \
  X(pk_dsp_init, int, (PK_DSP_INIT*))                                                \
  X(pk_dsp_open, int, (PK_DSP_OPEN*))                                                \
  X(pk_dsp_close, void, (void))                                                      \
  X(pk_dsp_wnd_proc, LRESULT, (HWND, UINT, WPARAM, LPARAM))                          \
  X(pk_dsp_display_update, void, (void))                                             \
  X(pk_dsp_timer_init, UINT, (LPTIMECALLBACK, UINT))                                 \
  X(pk_dsp_timer_deinit, void, (UINT*))                                              \
  X(pk_inp_init, int, (PK_INP_INIT*))                                                \
  X(pk_inp_deinit, void, ())                                                         \
  X(pk_inp_update, void, ())                                                         \
  X(pk_inp_wnd_proc, LRESULT, (HWND, UINT, WPARAM, LPARAM))                          \
  X(pk_inp_is_down, int, (int))                                                      \
  X(pk_inp_released, int, (int))                                                     \
  X(pk_inp_get_first_control, int, ())                                               \
  X(pk_inp_get_mouse_swap, int, ())                                                  \
  X(pk_play_init, int, (PK_PLAYER_INIT*))                                            \
  X(pk_play_deinit, void, ())                                                        \
  X(pk_play_register, int, (PK_PLAYER_INPUT*))                                       \
  X(pk_play_setup, int, (PK_PLAYER_INPUT*, int, ...))                                \
  X(pk_play_update, void, ())                                                        \
  X(pk_snd_init, int, (PK_SND_INIT*))                                                \
  X(pk_snd_deinit, int, (void))                                                      \
  X(pk_snd_wnd_proc, LRESULT, (HWND, UINT, WPARAM, LPARAM))                          \
  X(pk_snd_load, PK_SOUND*, (const char*))                                           \
  X(pk_snd_play, int, (PK_SOUND*, int))                                              \
  X(pk_snd_free, int, (PK_SOUND*))                                                   \
  X(pk_snd_music_load, int, (const char*))                                           \
  X(pk_snd_music_play, int, (int))                                                   \
  X(pk_snd_music_stop, int, (int))                                                   \
  X(pk_snd_music_free, int, (int))                                                   \
  X(pk_snd_music_update, int, (int))                                                 \
  X(PeekMessageA, BOOL, (MSG*, HWND, UINT, UINT, UINT))                              \
  X(TranslateMessage, BOOL, (const MSG*))                                            \
  X(DispatchMessageA, LRESULT, (const MSG*))                                         \
  X(PostMessageA, BOOL, (HWND, UINT, WPARAM, LPARAM))                                \
  X(DialogBoxParamA, INT_PTR, (HINSTANCE, LPCSTR, HWND, DLGPROC, LPARAM))            \
  X(Sleep, void, (DWORD))                                                            \
  X(GetTickCount, DWORD, ())                                                         \
  X(Game_Init, int, (int, int, int))                                                 \
  X(Game_Exit, void, (void))                                                         \
  X(Game_Tick, void, (void))                                                         \
  X(Demo_Init, void, (void))                                                         \
  X(Start_Attract_Mode, void, (void))                                                \
  X(Language_Screen, void, (void))                                                   \
  X(Open_Help_Screen, int, (void))                                                   \
  X(Help_Screen_Draw, void, (HELP_SCREEN*, PK_BITMAP*))                              \
  X(Help_Screen_Close, void, (HELP_SCREEN*))                                         \
  X(Draw_Background, void, (void))                                                   \
  X(Render_Game_View, void, (void))                                                  \
  X(Draw_Overlay, void, (float))                                                     \
  X(Update_Key_Cooldown, void, (float))                                              \
  X(Update_Game_State, void, (float))                                                \
  X(Set_Viewport, void, (int, int))

struct GAME_LAYERS {
#define GAME_LAYER_MEMBER(name, ret, params) ret(*name) params;
  GAME_LAYER_CALLS(GAME_LAYER_MEMBER)
#undef GAME_LAYER_MEMBER
};
extern GAME_LAYERS Layers;
// The table of the real functions.
extern const GAME_LAYERS Real_Layers;
