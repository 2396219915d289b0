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
#include "platform/win_kernel.h"
#include "platform/win_user.h"
#include "render3d/engine.h"
#include "sound/pk_snd.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);

// ---------------------------------------------------------------------------
// Shell state

#define GAME_SAMPLES 31
#define GAME_MAX_TICKS_PER_FRAME 20
#define GAME_TICK_STEP 0.3
#define GAME_TICK_MS 10
// The longest an idle pass of the main loop waits (the timer wakes it sooner).
#define GAME_IDLE_WAIT_MS 50

// Keyboard scan codes the shell reads.
enum {
  KEY_ESC = 1,
  KEY_TAB = 15,
  KEY_I = 23,
  KEY_P = 25,
  KEY_ENTER = 28,
  KEY_LEFT_CTRL = 29,
  KEY_R = 19,
  KEY_ATTRACT = 30,  // the attract-mode "any control" slot
  KEY_RECORD = 31,   // the recording-start slot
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
// Set by the timer at each tick it counts; the main loop waits on it.
extern HANDLE Tick_Event;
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
// The game tick (game_tick.cpp): one fixed step of 10 ms of game time.

void Game_Tick(void);

// ---------------------------------------------------------------------------
// Game data files, preferences and level set-up (game_data.cpp)

#define WORLDS_MAX 100
#define WORLD_ROWS 15       // board rows of a world
#define WORLD_ROW_LENGTH 15  // tile letters of a row
#define EXTRA_LIFE_THRESHOLDS 11
#define RAND_TABLE_SIZE 10000       // random values of a recording
#define MOVEMENT_TABLE_SIZE 20000   // step bytes of a recording
#define LEVEL_NAME_SIZE 260

// World w's row r is Board_Rows[w x WORLD_ROWS + r]; world 0 and the rows a
// world leaves out hold the default row.
extern char* Board_Rows[WORLDS_MAX * WORLD_ROWS];
extern int32_t World_Row_Count[WORLDS_MAX];  // world w at w - 1
extern int32_t World_Background[WORLDS_MAX];
extern int32_t World_Floor_Value[WORLDS_MAX];
// Worlds read plus one: play cycles through worlds 1 to World_Count - 1.
extern int32_t World_Count;
extern int32_t Extra_Life_Table[EXTRA_LIFE_THRESHOLDS];
extern int32_t* Rand_Table;
extern uint8_t* Player_Movement_Table;
extern char Level_Def_Name[LEVEL_NAME_SIZE];
extern char Level_Map_Name[LEVEL_NAME_SIZE];
// [Preferences] "Floor" and "Background".
extern int32_t Floor_Preference;
extern int32_t Background_Preference;
extern int32_t Level_Loaded;

int Game_Init(int reserved, int max_x, int max_y);
void Game_Exit(void);
void Levels_Init(void);
void Levels_Free(void);
// 1 when the level loaded and its pools stand; 0 after a reported failure
// (nothing of the level is left).
int Load_Level_Files(const char* def_name, const char* map_name);
void Load_Preferences(void);
void Save_Preferences(void);
void Free_Extra_Level(void);
void Free_Game_Data(void);
// The world whose rows, background and floor value world w means: w itself
// when it is one of the worlds read, else the first world (world 0 when none
// was read).
int World_Slot(int w);

// ---------------------------------------------------------------------------
// The board: object pools, bugs, mushrooms and level start (game_board.cpp)

#define SHOT_POOL_SIZE 20
#define EFFECT_POOL_SIZE 30
#define MUSHROOM_POOL_SIZE 200
#define ENEMY_POOL_SIZE 50
// Engine objects the pools take, the player and its shadow included.
#define POOL_OBJECTS (2 + SHOT_POOL_SIZE + EFFECT_POOL_SIZE + MUSHROOM_POOL_SIZE + ENEMY_POOL_SIZE)
#define GRID_ROWS 20
#define GRID_COLUMNS 28
#define MUSHROOM_KINDS 16
#define PARKED 9999.0
#define BOARD_Y -20.0

// The engine's cell size c, from which every board distance is reckoned.
inline double Cell(void) { return Engine_Settings.Cell_Size; }

// User value k (1 to 8, as the game numbers them) of object n.
inline int16_t& User(int n, int k) { return objects[n].user[k - 1]; }

// Enemy kinds (user value 8).
enum {
  ENEMY_PICKUP = -1,
  ENEMY_BUG = 1,
  ENEMY_SPIDER = 2,
  ENEMY_SCORPION = 3,
  ENEMY_ANT = 4,  // ant or ladybug
};
// Bug segment headings (user value 1) and vertical directions (user value 6).
enum { HEADING_LEFT = 1, HEADING_RIGHT = 2, HEADING_UP = 3, HEADING_DOWN = 4 };

struct OBJECT_POOLS {
  int16_t player;
  int16_t shadow;
  int16_t shots[SHOT_POOL_SIZE];
  int16_t effects[EFFECT_POOL_SIZE];
  int16_t mushrooms[MUSHROOM_POOL_SIZE];
  int16_t enemies[ENEMY_POOL_SIZE];
};
extern OBJECT_POOLS Object_Pools;

struct MUSHROOM_KIND {
  int16_t first_sprite;
  int16_t stages;
};
extern MUSHROOM_KIND Mushroom_Kinds[MUSHROOM_KINDS];
// Object indices, 0 = empty; row = (Z - 4c) / (c/2), column = (X - 3c) / (c/2).
extern int16_t Mushroom_Grid[GRID_ROWS][GRID_COLUMNS];
extern int32_t Mushroom_Count;

// Level and life state.
extern int32_t Level;
extern int32_t World;
extern int32_t Background_Number;
extern int32_t Music_Number;
extern double X_Min, X_Max;  // the player's and the enemies' horizontal limits
extern int32_t Bug_Segments;
extern double Bug_Speed;
extern double Player_X, Player_Y, Player_Z;
extern double Camera_X, Camera_Y, Camera_Z;
extern double Camera_Home_X, Camera_Home_Z;
extern double Zoom_Near, Zoom_Near_Max, Zoom_Lift, Zoom_Lift_Max;
extern double Zoom_Near_Rate, Zoom_Lift_Rate;
extern int32_t Score;
extern int32_t Lives;
extern int32_t Jumps;
extern int32_t Intro, Outro;
extern int32_t Player_Dead, Life_Lost;
extern int32_t Floor_Dirty;
extern int32_t Place_Mushrooms_Pending;
extern int32_t Level_Started;
extern int32_t Horizon_Offset;
extern double Shade_Z;

// The spawn timers and delays of the enemies (ticks; -1 = idle).
extern double Spider_Timer, Spider_Delay;
extern double Scorpion_Timer, Scorpion_Delay;
extern double Ant_Timer, Ant_Delay;
extern double Little_Bug_Timer, Little_Bug_Delay;
extern double Pickup_Timer;
extern int32_t Bonus_Spawns_Due;  // scorpions still to come in a bonus stage
extern double Bonus_Spawn_Interval;
extern double Mushroom_Timer;

void Create_Object_Pools(void);
void Reset_Player(void);
void Create_Bug(int count, double x, int where, int heading);
void Start_Bug_Wave(int level);
int Create_Mushroom(double x, double z, int sprite, int grow);
void Kill_Mushroom(int m);
void Delete_Mushroom(int m);
int Find_Mushroom(double x, double z, double dx, double dz);
void Place_Mushrooms(int count);
void Kill_Mushrooms_Of_Sprite(int sprite);
void Hide_Bugs(int level);
void Play_Level_Music(int n);
void Load_Background(int n);
void Start_Level(void);
void Spawn_Effect(int sprite_offset, int phase_speed, int size, int rise_speed, double x, double y,
                  double z, int alpha);
void Kill_Player(void);
void Build_Floor(void);
double Snap_To_Grid(double v);
void Add_Score(int points);
void Clear_Level_Started(void);
void Set_Chain_Vertical(int segment, int v);
void Shade_Object(int n);
// Board helpers the tick shares.
void Park_Object(int n);
int Is_Parked(int n);
// The first free object of a pool, or 0.
int Free_Object(const int16_t* pool, int size);
// |X - Player_X| < a and |Z - Player_Z| < b.
int Near_Player(int n, double a, double b);

// ---------------------------------------------------------------------------
// The player and the shots (game_player.cpp)

// Shot kinds (user value 1).
enum {
  SHOT_FRAGMENT = -1,
  SHOT_PLAIN = 0,
  SHOT_FLAME = 5,
  SHOT_LEFT = 10,
  SHOT_MIDDLE = 11,
  SHOT_RIGHT = 12,
  SHOT_TURNING = 50,
  SHOT_TURNED = 51,
};
// Step bits of Player_Movement_Table.
enum { STEP_UP = 1, STEP_DOWN = 2, STEP_LEFT = 4, STEP_RIGHT = 8, STEP_FIRE = 16, STEP_JUMP = 32 };

extern int32_t Weapon;  // 0 to 4
extern int32_t Ammo;    // shots left of weapons 1 to 4
extern double Fire_Delay;
extern double Vel_X;
extern int32_t Jumping;
extern double Jump_Phase, Jump_Height;
extern int32_t Score_Seen, Next_Extra_Life;
extern double Extra_Life_Flash;

// Tick steps, in the tick's order.
void Read_Fire_Input(void);
void Update_Extra_Lives(void);
void Read_Movement_Input(void);
void Fire_And_Jump(void);
void Move_Shots(void);
void Move_Player(void);
void Place_Player_Sprite(void);

// ---------------------------------------------------------------------------
// Level flow: level end, bonus stage and results, worlds, intro and outro,
// camera (game_flow.cpp)

#define BONUS_LETTERS 30

struct BONUS_LETTER {
  char character;
  int16_t x, y;  // screen units
  double age;    // -1 = free
};

extern double Level_End_Timer;
extern double Level_Caption_Timer, Bonus_Caption_Timer;
extern int32_t Bonus_Count;  // scorpions shot in the bonus stage
extern double Bonus_Results_Timer;
extern BONUS_LETTER Bonus_Letters[BONUS_LETTERS];
extern int32_t Bonus_Letter_Slot, Bonus_Text_Phase, Bonus_Char_Index;
extern double Bonus_Letter_Timer;
extern int32_t World_Change;
extern int32_t Intro_Sound_Pending;
extern double Death_Timer;
extern double Credits_Scroll;
extern double Key_Cooldown;  // ticks during which menu keys, Esc and P are ignored

int Is_Bonus_Level(int level);
void Run_Bonus_Results(void);
void Next_Level_Cheat(void);
void Run_Level_End(void);
// The last bug segment of a wave is gone.
void Wave_Cleared(void);
void Run_Zoom(void);
void Place_Camera(void);

// ---------------------------------------------------------------------------
// The enemies, the mushrooms' growth, the pick-ups, the shots' collisions and
// the effects (game_enemies.cpp); the bug chains (game_chains.cpp)

void Grow_Mushrooms(void);
void Spawn_Pickup(void);
// The collisions of shot n once it has moved.
void Shot_Collisions(int n);
// The enemy spawns, every enemy's move and the effects.
void Run_Enemies(void);
// Whether the loaded level defines sprite s.
int Sprite_Defined(int s);
// At a level's load: reports, in one message, every sprite of the enemies,
// mushrooms and effects that the level does not define.
void Check_Enemy_Sprites(void);
// The segment behind n and the one ahead of it, 0 for none: a link counts
// only when it leads to a live segment that links back.
int Chain_Next(int n);
int Chain_Previous(int n);
// The head's chain moved for one tick.
void Move_Chain(int head);
// Segment n shot: its points, its mushroom and explosion unless a fragment
// hit it, its chain split in two.
void Hit_Bug_Segment(int n, int fragment);

// ---------------------------------------------------------------------------
// Languages and game texts (game_texts.cpp)

#define GAME_MESSAGES_MAX 70
#define GAME_CREDITS_MAX 150

// The language list file ([Application] LNGFile).
extern char Language_File[51];
extern int32_t Messages_Count;
extern int32_t Credits_Count;  // credits lines loaded

void Load_Language_Texts(void);
void Load_Game_Messages(const char* file_name);
void Free_Game_Messages(void);
void Load_Credits(const char* file_name);
void Free_Credits(void);
// Message n of the current language; "" when there is none.
const char* Game_Message(int n);
// Credits line n; "" when there is none.
const char* Game_Credit(int n);
void read_languages(void);
void Language_Screen(void);
// The languages the first-run screen offers.
int Language_Screen_Present(void);
// Everything the language screen holds (its pictures, names and fonts).
void Free_Language_Screen(void);
int Open_Help_Screen(void);

// ---------------------------------------------------------------------------
// Screens, in-game menu and overlay (game_screens.cpp, game_menu.cpp)

enum {
  MENU_MAIN = 0,
  MENU_QUIT = 1,
  MENU_HIGH_SCORES = 2,
  MENU_ABANDON = 3,
  MENU_OPTIONS = 4,
  MENU_VOLUME = 6,
};
#define MENU_LINES 6
#define ATTRACT_IDLE_TICKS 1000

extern int32_t Paused;
extern int32_t Menu_Open;
extern int32_t Menu_Page;
extern int32_t Menu_Cursor;  // the menu's line, and the language screen's
extern int32_t Picture_Timer;
extern int32_t Game_Over_Countdown;
extern int32_t HS_Entry;   // a name is being entered
extern int32_t HS_Rank;    // its row, -1 for none
extern int32_t HS_Cursor;  // the letter edited (0 to 2), 3 confirms
extern int32_t HS_Blink;
extern double HS_Blink_Timer;
extern double Attract_Idle;  // ticks before the menu over attract mode closes itself

void Start_Attract_Mode(void);
void Render_Game_View(void);
void Draw_Overlay(float elapsed);
void Game_Menu(float elapsed);
void Update_Key_Cooldown(float elapsed);
void Update_Game_State(float elapsed);
void Show_Wait_Text(void);
void change_level(int world, int level);
// The menu's new game: a first life on level 1 of world 1.
void Start_New_Game(void);
// Some slot of the key array holds 1.
int Any_Key_Slot_Hit(void);

// Text layout in the 160-unit-wide screen: the size a text of that length
// is drawn with when centred (nominal size 14 or 10), and a menu line's.
int Centred_Text_Size(int length, int size);
int Menu_Line_Size(int length, int size);
// A text centred at y with nominal size 14 or 10.
void Draw_Centred_Text(const char* text, double y, int size, int alpha_steps);
// Message 24 (26) with the bar's mark for the volume, into the buffer;
// 0 when the message has no bar.
int Volume_Bar(const char* message, int volume, char* out, size_t size);

// ---------------------------------------------------------------------------
// Scores, HUD and high-score table (game_scores.cpp)

#define HI_SCORE_ENTRIES 10
#define HI_SCORES_SHOWN 5
#define HI_SCORE_NAME_SIZE 100
#define HI_SCORE_RECORD_BYTES 8
#define HI_SCORE_FILE_BYTES (HI_SCORE_ENTRIES * HI_SCORE_RECORD_BYTES)

struct HI_SCORE_ENTRY {
  int32_t score;
  char* name;  // HI_SCORE_NAME_SIZE bytes holding a short text
};
extern HI_SCORE_ENTRY Hi_Score_Table[HI_SCORE_ENTRIES];
extern int32_t Hi_Scores_Loaded;

void Draw_HUD(void);
void Draw_Bonus_Letters(void);
// 1 when a table was read, 0 when the defaults stay.
int Load_High_Scores(void);
void Save_High_Scores(void);
void Free_High_Scores(void);
void Draw_High_Scores(void);
// The row among the shown ones that a score enters, or -1.
int High_Score_Rank(int32_t score);
// The rows from the rank on move one down (the last drops out); the rank
// gets the score and the name "AAA".
void Insert_High_Score(int rank, int32_t score);

// ---------------------------------------------------------------------------
// Attract mode and demo recordings (game_demo.cpp)

#define DEMO_LEVEL_MAX 99  // a recording's start level is 1 to this

extern int32_t Demo_Playback;
extern int32_t Picture_Entry;  // a picture level is loaded: its background stays
extern int32_t Extra_Level_Loaded;
extern int32_t Recording;
extern int32_t Step_Count;
extern int32_t Rand_Count;
extern int32_t Demo_Step_Total;  // the step bytes of the recording being played
extern int32_t Demo_Rand_Total;  // and its random values
extern int32_t Demo_End;
extern int32_t Demo_Entry;  // the next entry of data\demos.txt
// The attract mode's music is to start with its next entry.
extern int32_t Attract_Music_Armed;

// An entry of data\demos.txt: a recording to play, a picture level to show
// for a time (in ticks), or the unloading of the picture level.
enum { DEMO_RECORDING = '#', DEMO_PICTURE = '$', DEMO_UNLOAD = '@' };
struct DEMO_ENTRY {
  int kind;
  int picture_time;
};

void Demo_Init(void);
// Demo_Init over another list of entries.
void Demo_Init_From(const char* list_name);
// 1 and the entry (its file name into name) when the line is one, else 0.
int Parse_Demo_Line(const char* line, DEMO_ENTRY* entry, char* name, size_t size);
// Entry *index of the list, or entry 0 when there is no such entry (*index
// then 0), its file name into name; line is the buffer lines are read into.
// The entries read, 0 when the list has none, -1 when it cannot be opened.
int Read_Demo_Entry(const char* list_name, int* index, char* line, char* name, size_t size, DEMO_ENTRY* entry);
// Reads a recording into the step and random tables and its start level;
// 1 when read, else 0 after reporting why (no recording is left to play).
int Load_Demo_Recording(const char* name, int32_t* level);
// Esc during a recording: it ends and is written into the writable folder.
void End_Recording(void);
// The game's only random source for play.
int Game_Random(void);
// The step byte of this tick (0 when the table has no room).
uint8_t* Current_Step(void);
void Count_Demo_Step(void);

// ---------------------------------------------------------------------------
// Help screen (game_help.cpp)

#define HELP_TEXT_SIZE 256  // a help file's strings, with the NUL
#define HELP_LINES_MAX 256  // more lines than any screen shows

// Values of HELP_SCREEN.open: bit 0 is set while the page is open.
#define HELP_LOADED 1
#define HELP_PAINTED 3

struct HELP_SCREEN {
  int32_t open;          // 0 closed, HELP_LOADED, HELP_PAINTED
  PK_BITMAP background;  // scaled to the target
  PK_BITMAP second;      // freed with the page; nothing loads it
  PK_FONT font;
  int16_t text_x, text_y;  // the first line
  // Tick count before which the page may not close (while open) or open
  // again (once closed).
  DWORD next_allowed;
  int32_t timeout;  // ms the page stays at least
  int32_t line_count;
  char** lines;
  PK_RECT target;  // where the page goes; kept across loads
};
extern HELP_SCREEN Help_Screen;
// 1 when the help screen is open (already, or now from the file); 0 while
// the time after the last close has not run out.
int Help_Screen_Open(HELP_SCREEN* help, const char* file_name);
// An open help screen shown again from another help file (a language
// change), whatever its timeout.
void Help_Screen_Reload(HELP_SCREEN* help, const char* file_name);
void Help_Screen_Load(HELP_SCREEN* help, const char* file_name);
void Help_Screen_Draw(HELP_SCREEN* help, PK_BITMAP* screen);
void Help_Screen_Paint(HELP_SCREEN* help, PK_BITMAP* screen, PK_FONT* font);
void Help_Screen_Close(HELP_SCREEN* help);
void Help_Screen_Unload(HELP_SCREEN* help);
// The key readers of the load: a string into a buffer of that size (1 when
// the key was there), an integer (0 when missing).
int Help_Get_String(const char* file_name, const char* section, const char* key, char* buffer, int size);
int Help_Get_Int(const char* file_name, const char* section, const char* key);
// A copy of the text in a new memory-manager block, or null.
char* Help_Copy_Line(const char* text);

// ---------------------------------------------------------------------------
// About box (game_about.cpp)

#define ABOUT_TEXT_SIZE 80
// Dialog items of the "AboutBox" dialog.
enum {
  ABOUT_TITLE = 101,
  ABOUT_VERSION = 102,
  ABOUT_LICENSE = 103,
  ABOUT_COPYRIGHT1 = 104,
  ABOUT_COPYRIGHT2 = 105,
  ABOUT_RESERVED = 106,
  ABOUT_MEMORY = 107,
};

INT_PTR About_Box_Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// The format with its first "%<conversion>" replaced by the value and "%%"
// by "%"; every other '%' stays as it stands. Cut to the buffer's size.
void About_Format(char* out, size_t size, const char* format, char conversion, const char* value);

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
  X(pk_snd_toggle_music, int, (void))                                                \
  X(pk_snd_toggle_effects, int, (void))                                              \
  X(pk_snd_set_music_volume, void, (int))                                            \
  X(pk_snd_set_sound_volume, void, (int))                                            \
  X(PeekMessageA, BOOL, (MSG*, HWND, UINT, UINT, UINT))                              \
  X(MsgWaitForMultipleObjects, DWORD, (DWORD, const HANDLE*, BOOL, DWORD, DWORD))    \
  X(SetEvent, BOOL, (HANDLE))                                                        \
  X(FindWindowA, HWND, (LPCSTR, LPCSTR))                                             \
  X(pk_io_exists, int, (const char*, int))                                           \
  X(pk_dsp_message_exit, void, (const char*, const char*))                           \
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
  X(Draw_Sprite, void, (int, double, double, int, int, int, double, double, int, int)) \
  X(Draw_Sprite_Char, void, (int, double, double, int, int, int, double, double, int, int)) \
  X(Draw_Sprite_Text, void,                                                          \
    (const char*, double, double, int, int, int, double, double, int, int, double))  \
  X(Engine_Quit, void, (void))                                                       \
  X(Set_Viewport, void, (int, int))

struct GAME_LAYERS {
#define GAME_LAYER_MEMBER(name, ret, params) ret(*name) params;
  GAME_LAYER_CALLS(GAME_LAYER_MEMBER)
#undef GAME_LAYER_MEMBER
};
extern GAME_LAYERS Layers;
// The table of the real functions.
extern const GAME_LAYERS Real_Layers;
