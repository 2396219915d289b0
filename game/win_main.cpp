// Program entry: the start-up of every layer in its order, the start-up
// records, and the main loop.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/game.h"
#include "platform/pf_file.h"
#include "platform/pf_rand.h"
#include "platform/win_kernel.h"
#include "render3d/engine.h"

const GAME_LAYERS Real_Layers = {
#define GAME_LAYER_REAL(name, ret, params) &name,
    GAME_LAYER_CALLS(GAME_LAYER_REAL)
#undef GAME_LAYER_REAL
};
GAME_LAYERS Layers = Real_Layers;

// ---------------------------------------------------------------------------
// Shell state

std::atomic<int32_t> Pending_Ticks{0};
double Game_Step = GAME_TICK_STEP;
int32_t Game_Running = 0;
int32_t Game_Alive = 1;
PK_DSP_FLAG App_Active{0}, Mode_Set{0}, Fullscreen_On{0}, Low_Res_Fullscreen{0},
    High_Res_Fullscreen{0};
PK_SND_FLAG Music_Running{0};
// [Sound] defaults until the sound layer reads the settings file.
PK_SND_FLAG Digital_Music{1}, Sound_Effects{1}, Music_Volume{75}, Sound_Volume{75},
    Interpolation{4};
std::atomic<int32_t> Current_Music{0};
int32_t Music_Loaded = 0;
UINT Timer_Id = 0;
HANDLE Tick_Event = nullptr;
PK_BITMAP Screen_Bitmap;
PK_VIDEO_MODE Current_Video_Mode;
PK_PLAYER_INPUT Player_Input;
int8_t* mapa_teclado = nullptr;
uint8_t Keys_Ready = 0;
uint8_t Invulnerable = 0;
int32_t Language_Chosen = 0;
int32_t Frame_Ticks = 0;

char Resource_File[51];
char Settings_File[51];
char Help_File[51];
static char Start_Splash[31];
static char Title[31];
char Language_File[51];
static char Class_Name[31];

static const char k_texts_file[] = "data\\texts.txt";
static const char k_resource_name[] = "VERMORA2";

static PK_DSP_WINDOW_SIZE Window_Sizes[] = {
    {320, 200, PK_DSP_SIZE_LOW_RES},
    {640, 480, PK_DSP_SIZE_HIGH_RES},
    {800, 600, 0},
    {1024, 768, 0},
    {0, 0, 0},
};

PK_SYS_INFO Sys_Info;
static PK_ERROR_INIT Error_Init, List_Init, Str_Init, Font_Init;
static PK_INP_INIT Inp_Init;
static PK_PLAYER_INIT Play_Init;
PK_MEM_INIT Mem_Init = {0, 33554432};
PK_IO_INIT Io_Init = {0, 0, Resource_File, Settings_File};

PK_DSP_INIT Dsp_Init = [] {
  PK_DSP_INIT r{};
  r.debug = 0;
  r.class_name = Class_Name;
  r.title = Title;
  r.menu_name = k_resource_name;
  r.spare_name = k_resource_name;
  r.icon_name = k_resource_name;
  r.cursor_name = nullptr;
  r.window_sizes = Window_Sizes;
  r.x = -1;
  r.y = -1;
  r.base_width = 640;
  r.base_height = 480;
  r.min_width = 640;
  r.full_margin_x = 0;
  r.min_height = 480;
  r.full_margin_y = 0;
  r.language_menu_parent = 0;
  r.language_menu_position = 0;
  r.languages = nullptr;
  r.language_change = Load_Language_Texts;
  r.display_menu_position = 1;
  r.window_size_menu_position = 7;
  r.video_mode_menu_position = 0;
  r.video_mode_item_offset = 2;
  r.default_fullscreen = 0;
  r.active = &App_Active;
  r.mode_set = &Mode_Set;
  r.fullscreen = &Fullscreen_On;
  r.low_res = &Low_Res_Fullscreen;
  r.high_res = &High_Res_Fullscreen;
  r.window_proc = Game_Window_Hook;
  return r;
}();

PK_DSP_OPEN Dsp_Open = {0, &Current_Video_Mode, &Screen_Bitmap, Repaint_Callback, 0,
                        PK_DSP_OPEN_3D | PK_DSP_OPEN_FULLSCREEN_ONLY, 16};

PK_SND_INIT Snd_Init = {0,           &Music_Running, &Digital_Music, &Sound_Effects, &Music_Volume,
                        &Sound_Volume, &Interpolation, 2,             3};

// ---------------------------------------------------------------------------

static void read_application(const char* key, char* buffer, int size) {
  Layers.pk_io_ini_get_string("Application", key, buffer, size, k_texts_file);
}

// The exit code of a start that cannot go on; a second start that hands over
// to the running instance ends with 0.
#define START_FAILED_CODE 1

// A file name (empty: the current folder) as the host writes it, from the
// root.
static void host_name(const char* name, char* out, size_t size) {
  char full[2 * MAX_PATH], folder[MAX_PATH];
  if (name[0] == '\\' || !pf_getcwd(folder, sizeof folder)) {
    std::snprintf(full, sizeof full, "%s", name);
  } else if (!name[0]) {
    std::snprintf(full, sizeof full, "%s", folder);
  } else {
    std::snprintf(full, sizeof full, "%s\\%s", folder, name);
  }
  if (!pf_path_to_os(full, out, size)) {
    std::strncpy(out, full, size - 1);
    out[size - 1] = 0;
  }
}

// The resource pack or the loose data, where the file layer looks for them:
// the U3 folder, then the current folder.
static bool data_present(void) {
  if (pf_file_exists(Resource_File) || pf_file_exists(k_texts_file)) return true;
  const char* u3 = std::getenv("U3_APP_DATA_PATH");
  char path[MAX_PATH];
  return u3 && *u3 && std::snprintf(path, sizeof path, "%s/%s", u3, Resource_File) < int(sizeof path) &&
         pf_file_exists(path);
}

// Whether the settings file can be written: its rewrite makes a temporary
// file beside it. On failure, the reason.
static bool settings_writable(const char* settings, int* error) {
  char temp[MAX_PATH + 8];
  std::snprintf(temp, sizeof temp, "%s.tmp", settings);
  FILE* f = pf_fopen(temp, "wb");
  if (!f) {
    *error = errno;
    return false;
  }
  std::fclose(f);
  pf_remove(temp);
  return true;
}

// Start-up; 1 when the main loop may run, else the exit code in *exit_code
// and 0, or -1 once the system check ran (the user's accessibility keys are
// then given back).
static int Start_Up(HINSTANCE instance, LPSTR command_line, int show, int* exit_code) {
  *exit_code = START_FAILED_CODE;
  char text[2 * MAX_PATH + 160], where[MAX_PATH];
  // 1.
  if (!Layers.LoadStringA(instance, 101, Resource_File, sizeof(Resource_File))) {
    Layers.pk_dsp_message_box("Couldn't load the resource strings", nullptr, 0);
    return 0;
  }
  // 2.
  Dsp_Init.instance = instance;
  Dsp_Init.command_line = command_line;
  Dsp_Init.show_state = show;
  Dsp_Init.window_proc = Game_Window_Hook;
  // 3.
  if (!Layers.pk_sys_init(&Sys_Info)) return 0;
  Layers.pk_error_init(&Error_Init);
  Layers.pk_list_init(&List_Init);
  Layers.pk_mem_init(&Mem_Init);
  Layers.pk_str_init(&Str_Init);
  // With neither the pack nor the loose data there is nothing to play: that
  // is said once below, not first by the file layer's report of the pack.
  bool data_here = data_present();
  if (!data_here) Io_Init.pack_name = nullptr;
  Layers.pk_io_init(&Io_Init);
  Layers.pk_font_init(&Font_Init);
  if (!Layers.pk_io_exists(k_texts_file, 1)) {
    host_name("", where, sizeof where);
    if (data_here) {
      std::snprintf(text, sizeof text, "The game's data is incomplete: data/texts.txt is neither in %s nor in %s.",
                    Resource_File, where);
    } else {
      std::snprintf(text, sizeof text, "The game's data was not found: %s holds neither %s nor data/texts.txt.",
                    where, Resource_File);
    }
    Layers.pk_dsp_message_exit(text, nullptr);
    return -1;
  }
  // 4.
  read_application("StartSplash", Start_Splash, sizeof(Start_Splash));
  read_application("INIFile", Settings_File, sizeof(Settings_File));
  read_application("Title", Title, sizeof(Title));
  Layers.pk_io_init_settings(Settings_File, Title);
  int error = 0;
  const char* settings = Layers.pk_io_ini_get_path();
  if (settings && !settings_writable(settings, &error)) {
    host_name(settings, where, sizeof where);
    std::snprintf(text, sizeof text, "Cannot write the settings file %s: %s.", where, std::strerror(error));
    Layers.pk_dsp_message_exit(text, Title);
    return -1;
  }
  read_application("LNGFile", Language_File, sizeof(Language_File));
  // 5.
  Dsp_Init.languages = Layers.pk_dsp_language_load(Language_File);
  // 6.
  int language = 0;
  if (settings && Layers.pk_io_ini_get_int("Application", "Language", &language, settings) > 0) {
    Language_Chosen = 1;
  } else {
    Layers.read_languages();
  }
  // 8, read first: a second start that will hand over to the running
  // instance shows no splash, which would take that one's place on the
  // screen.
  read_application("Class", Class_Name, sizeof(Class_Name));
  read_application("HLPFile", Help_File, sizeof(Help_File));
  // 7. Without a current language the section names none.
  if (!Layers.FindWindowA(Class_Name, nullptr)) {
    const PK_LANGUAGE* current = pk_dsp_language_current(Dsp_Init.languages);
    char section[80];
    std::snprintf(section, sizeof(section), "%s_%s", Start_Splash,
                  current && current->abbreviation ? current->abbreviation : "");
    Layers.pk_dsp_splash_on(k_texts_file, section, &Dsp_Init);
  }
  // 9. A second start finds the running instance and hands over to it.
  if (!Layers.pk_dsp_init(&Dsp_Init)) {
    if (Dsp_Init.main_window && Dsp_Init.main_window != pk_dsp_state.main_window) *exit_code = 0;
    return -1;
  }
  Layers.pk_inp_init(&Inp_Init);
  Layers.pk_play_init(&Play_Init);
  // 10.
  Layers.pk_snd_init(&Snd_Init);
  for (int n = 0; n < GAME_SAMPLES; ++n) {
    Sample_Table[n] = Sample_Files[n] ? Layers.pk_snd_load(Sample_Files[n]) : nullptr;
  }
  // 11.
  Layers.pk_play_register(&Player_Input);
  Layers.pk_play_setup(&Player_Input, 1, 200, 208, 203, 205, 23, 24, 57, 48, 49, 1);
  // 12.
  if (!Layers.pk_dsp_open(&Dsp_Open)) return -1;
  // 13. Each tick the timer counts wakes the main loop.
  if (!Tick_Event) Tick_Event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  Timer_Id = Layers.pk_dsp_timer_init(Timer_Callback, GAME_TICK_MS);
  if (!Timer_Id) return -1;
  // 14.
  Engine_Settings.Screen_Max_X = Screen_Bitmap.width - 1;
  Engine_Settings.Screen_Max_Y = Screen_Bitmap.height - 1;
  // 15.
  pf_srand(Layers.GetTickCount());
  // 16.
  Layers.Game_Init(0, Engine_Settings.Screen_Max_X, Engine_Settings.Screen_Max_Y);
  Layers.Demo_Init();
  // 17.
  Game_Running = 1;
  Layers.Start_Attract_Mode();
  Layers.pk_dsp_splash_off();
  *exit_code = 0;
  return 1;
}

int Main_Loop_Pass(int* exit_code) {
  MSG msg;
  UINT remove = PM_REMOVE | (App_Active.load() ? PM_NOYIELD : 0u);
  if (Layers.PeekMessageA(&msg, nullptr, 0, 0, remove)) {
    if (msg.message == WM_QUIT) {
      *exit_code = static_cast<int>(msg.wParam);
      return 1;
    }
    Layers.TranslateMessage(&msg);
    Layers.DispatchMessageA(&msg);
  }
  if (!App_Active.load() || !Mode_Set.load() || !Game_Alive) {
    Layers.Sleep(250);
    return 0;
  }
  if (!Game_Running || Pending_Ticks.load() == 0) {
    // Nothing due: the timer's next tick or a message ends the wait (the
    // time limit only covers a wake that went astray).
    Layers.MsgWaitForMultipleObjects(Tick_Event ? 1 : 0, &Tick_Event, FALSE, GAME_IDLE_WAIT_MS,
                                     QS_ALLINPUT);
    return 0;
  }
  Run_Frame();
  return 0;
}

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR command_line, int show) {
  Game_Resources_Register();
  int exit_code = 0;
  int started = Start_Up(instance, command_line, show, &exit_code);
  if (started <= 0) {
    // The system check ran (a failure of its own restores nothing to restore).
    if (started < 0) Layers.pk_sys_deinit();
    return exit_code;
  }
  while (!Main_Loop_Pass(&exit_code)) {
  }
  return exit_code;
}
