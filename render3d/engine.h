// The tile engine ("3d engine"): one level at a time, kept in fixed global
// tables that the game reads and writes directly between engine calls.
//
// Coordinates: world X along the grid's columns, world Z along its rows,
// world Y is height. The camera looks toward decreasing Z, so rows with a
// higher index are nearer the camera. Cell indices are world coordinates
// divided by Cell_Size, truncated toward zero.
//
// The game must not keep pointers into the tables across a level change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "display/pk_bit.h"

struct PK_IO_FILE;

// ---------------------------------------------------------------------------
// Table sizes and special values

constexpr int MAX_TILES = 300;             // tile numbers 1..299; 0 = empty cell
constexpr int MAX_SPRITES = 300;           // sprite numbers 0..298
constexpr int MAX_OBJECTS = 1000;
constexpr int MAX_BITMAPS = 1000;          // at most 999 used
constexpr int MAX_SPRITE_BITMAPS = 1500;   // at most 1499 used
constexpr int MAX_ANIMATIONS = 300;
constexpr int MAX_MOVING_CELLS = 200;
constexpr int MAX_ANIMATED_OBJECTS = 200;
constexpr int MAX_ANIMATION_FRAMES = 40;
constexpr int MAX_MOVING_CELL_FRAMES = 30;
constexpr int MAX_PATH_POINTS = 30;
constexpr int BITMAP_NAME_SIZE = 40;       // upper case, zero-terminated
constexpr int TILES_OBJ_MAX = 15;          // objects listed per cell
constexpr int TRANSPARENCY_TABLE_MAX = 127;
constexpr int TRANSPARENCY_TABLE_SIZE = 65536;
constexpr int CUA_SIZE = 1000;             // bytes of the polygon vertex buffer
constexpr int ROW_LENGHT_TABLE_SIZE = 51;  // row distances 0..50
constexpr int EDITOR_FONT_GLYPHS = 256;
constexpr int EDITOR_FONT_LOADED_GLYPHS = 224;
constexpr int EDITOR_GLYPH_BYTES = 7;

constexpr int OBJECT_SCRATCH = 999;        // the object Draw_Sprite draws through
constexpr int OBJECT_CREATE_LIMIT = 997;   // Create_Object goes no further
constexpr int16_t OBJECT_UNLINKED = -9999; // cell_x of an object in no cell list
constexpr int16_t OBJECT_EDITOR_MARK = -100;  // cell_z of the object the editor reports
constexpr double ENGINE_NOT_STARTED = -9999;  // moving-cell altitude, timers

// Longest text line Read_Line accepts, in characters.
constexpr int READ_LINE_MAX = 9999;

// ---------------------------------------------------------------------------
// Records

// One cell of the world: a block between its down face and its up face.
// Corners: 0 near-left (low X, high Z), 1 far-left (low X, low Z),
// 2 near-right (high X, high Z), 3 far-right (high X, low Z).
// Its bytes are also the cell format of the .map file (CELL_RECORD_BYTES).
struct Cell_Record {
  int16_t tile;      // 1..299, 0 = empty (not drawn)
  int16_t reserved;  // written as 0
  int16_t up0, up1, up2, up3;
  int16_t down0, down1, down2, down3;
  int8_t tint;        // 0..15
  int8_t brightness;  // 0..15
};
constexpr size_t CELL_RECORD_BYTES = 22;

// The objects whose horizontal extent covers one cell, in drawing order.
struct Tiles_Obj_Record {
  uint8_t count;  // 0..15
  int16_t object[TILES_OBJ_MAX];
};

// Bitmap positions of Tile_Record::bitmap (storage order).
enum { TILE_UP = 0, TILE_DOWN, TILE_FAR, TILE_NEAR, TILE_LEFT, TILE_RIGHT, TILE_BITMAPS };
// Positions of Tile_Record::wall_flag.
enum { WALL_LEFT = 0, WALL_NEAR, WALL_RIGHT, WALL_FAR, TILE_WALLS };

struct Tile_Record {
  uint8_t defined;
  int16_t bitmap[TILE_BITMAPS];    // into bitmap_index; -1 = face or wall not drawn
  int16_t wall_flag[TILE_WALLS];   // set by a '!' after the wall's bitmap name
};

struct Sprite_Record {
  uint8_t defined;
  int16_t sprite_bitmap;  // into sprite_bitmap_index
  int16_t height;         // world units
  int16_t width;
  uint8_t alpha_steps;    // each step removes a quarter of the opacity
  int16_t user[8];        // copied into objects, never interpreted
};

// One object, drawn as a camera-facing sprite. Its bytes are also the object
// format of the .map file (OBJECT_RECORD_BYTES); in memory the layout is the
// compiler's own.
struct Object_Record {
  int16_t sprite;
  int16_t sprite_bitmap;  // drawn: the sprite's, or the object's animated copy
  int16_t height;
  int16_t width;
  int16_t placed_width;   // the width with which it was last linked into tiles_obj
  uint8_t alpha_steps;    // 0 = opaque; opacity 1 - 0.25 x steps
  uint8_t mirror_x;
  uint8_t mirror_y;
  int16_t user[8];        // the game keeps its per-object state here
  double x;               // horizontal centre
  double y;               // bottom
  double z;
  int16_t cell_x;         // first cell covered; OBJECT_UNLINKED = in no list
  int16_t cell_z;
  int8_t tint;
  int8_t brightness;
};
constexpr size_t OBJECT_RECORD_BYTES = 59;

struct Object_EStuff_Record {
  int16_t own_sprite_bitmap;  // -1 = none
  int16_t own_animation;
  int16_t loops_left;
};

struct Bitmap_Record {
  char name[BITMAP_NAME_SIZE];
  int32_t offset;      // of its texels in tile_buffer
  uint8_t zero;        // always 0
  uint8_t percent;     // the %N value of its .def line
  uint8_t hash_flag;   // the '#' flag of its .def line
  uint32_t texture;    // OpenGL texture name
};

struct Sprite_Bitmap_Record {
  char name[BITMAP_NAME_SIZE];
  uint8_t percent;          // the %N value
  int16_t texture_height;   // after enlarging each side to a power of two
  int16_t texture_width;
  int16_t picture_height;   // as in the picture file
  int16_t picture_width;
  int16_t animation;        // of an animated sprite bitmap
  uint8_t zero;             // always 0
  uint32_t texture;
};

struct Animated_Bitmap_Record {
  uint8_t active;
  int16_t loops;        // loops left; -1 = endless
  uint8_t kind;         // 0 frames are bitmaps, 1 frames are sprite bitmaps
  int16_t target;       // the bitmap or sprite bitmap showing the current frame
  int8_t frame_count;   // 1..40
  int8_t frame;
  int16_t frames[MAX_ANIMATION_FRAMES];
  int16_t delays[MAX_ANIMATION_FRAMES];  // in the caller's time units
  double timer;         // time left on the current frame
  int16_t owner;        // object told the loop count; -1 = none
  uint8_t ping_pong;
  uint8_t backward;     // while a ping-pong animation runs backward
};

struct Moving_Cell_Record {
  int16_t x;  // column
  int16_t z;  // row
  int16_t tile;
  int16_t up;
  int16_t down;
  uint8_t kind;  // 0 the whole block moves, 1 only the up face, 2 only the down face
  uint8_t frame_count;  // 2..30
  uint8_t frame;
  int16_t targets[MAX_MOVING_CELL_FRAMES];
  int16_t speeds[MAX_MOVING_CELL_FRAMES];
  int16_t delays[MAX_MOVING_CELL_FRAMES];
  double altitude;  // ENGINE_NOT_STARTED = not started
  double timer;     // delay left; ENGINE_NOT_STARTED = moving
};

struct Animated_Object_Record {
  int16_t sprite;  // once the level's objects are made: the object that follows the path
  uint8_t point_count;  // 1..30
  uint8_t point;
  int16_t px[MAX_PATH_POINTS];
  int16_t py[MAX_PATH_POINTS];
  int16_t pz[MAX_PATH_POINTS];
  int16_t speeds[MAX_PATH_POINTS];
  int16_t delays[MAX_PATH_POINTS];
  double dx[MAX_PATH_POINTS];  // movement per time unit along the segment from each point
  double dy[MAX_PATH_POINTS];
  double dz[MAX_PATH_POINTS];
  double steps[MAX_PATH_POINTS];  // time units each segment takes
  double timer;       // delay left; ENGINE_NOT_STARTED = none yet
  double steps_left;  // time left on the current segment
};

// The small built-in font of the editor overlay.
struct Editor_Font_Record {
  uint8_t* glyphs;  // EDITOR_FONT_GLYPHS x EDITOR_GLYPH_BYTES; rows top first, bits 4..0 left to right
  uint8_t map[256];  // character code -> glyph
};

// ---------------------------------------------------------------------------
// Settings

// 32-bit settings with fixed initial values; never reset between levels.
struct ENGINE_SETTINGS {
  int32_t Screen_Max_X;        // largest screen x
  int32_t Screen_Max_Y;
  int32_t Screen_Centre_X;     // projection centre
  int32_t Screen_Centre_Y;
  int32_t Background_Scale_H;  // percent of the screen width (at least 100)
  int32_t Background_Scale_V;
  int32_t Cell_Size;           // world units per cell side
  int32_t Floor_Texture_Size;  // texels per side of a floor bitmap
  int32_t Wall_Texture_Width;
  int32_t Wall_Texture_Height;
  int32_t Setting_G;           // stored only
  int32_t Setting_H;
  int32_t World_Width;         // columns of the world
  int32_t World_Depth;         // rows of the world
  int32_t Wall_Near_Distance;
  int32_t Scale_X;             // projection scales
  int32_t Scale_Y;
  int32_t View_Depth;          // rows drawn in front of the camera row (fixed)
  uint8_t Draw_Faces;          // up and down faces drawn
  uint8_t Draw_Walls;
  uint8_t Editor_Line_Color_A;
  uint8_t Editor_Line_Color_B;
  uint8_t Editor_Text_Color;   // the editor drawing always uses white
};
extern ENGINE_SETTINGS Engine_Settings;
// The initial values, for a check or a fresh start.
extern const ENGINE_SETTINGS Engine_Settings_Initial;

extern uint8_t Cell_Lighting;
extern uint8_t Object_Lighting;
extern int32_t Fade_Distance;    // rows
extern double Fade_Rate;
extern int32_t Horizon_Percent;  // percent of Screen_Max_Y

// ---------------------------------------------------------------------------
// Light codes: LIGHT_BASE + tint x 4096 + brightness x 256. The base stands
// where the address of transparency table 4 stood, so 0 (below it) still
// means "no colour".

typedef uint32_t LIGHT_CODE;
constexpr LIGHT_CODE LIGHT_BASE = 0x10000;
constexpr LIGHT_CODE LIGHT_NONE = 0;
constexpr LIGHT_CODE LIGHT_RANGE = 65536;
// White_Light until the transparency tables set it: equal to no code.
constexpr LIGHT_CODE LIGHT_WHITE_UNSET = 0xFFFFFFFFu;

// Plain white (tint 0, brightness 15) once the transparency tables are loaded.
extern LIGHT_CODE White_Light;

LIGHT_CODE Make_Light_Code(int tint, int brightness);
// The colour a code stands for: 1 with red, green, blue set, or 0 when the
// code sets no colour.
int Light_Code_Color(LIGHT_CODE code, float rgb[3]);
// White_Light = LIGHT_BASE + 15 x 256.
void Set_White_Light(void);

// ---------------------------------------------------------------------------
// Tables and counters: null while no level is loaded; the counters keep their
// last values.

extern Cell_Record* world;          // World_Width x World_Depth, index cz x World_Width + cx
extern Tiles_Obj_Record* tiles_obj;  // one per world cell
extern Tile_Record* tiles;           // MAX_TILES
extern Sprite_Record* sprites;       // MAX_SPRITES
extern Object_Record* objects;       // MAX_OBJECTS
extern Object_EStuff_Record* Object_EStuff;  // MAX_OBJECTS
extern Bitmap_Record* bitmap_index;  // MAX_BITMAPS
extern Sprite_Bitmap_Record* sprite_bitmap_index;  // MAX_SPRITE_BITMAPS
extern Animated_Bitmap_Record* animated_bitmap_index;  // MAX_ANIMATIONS
extern Moving_Cell_Record* mov_cell_index;  // MAX_MOVING_CELLS
extern Animated_Object_Record* Ani_Objects_Index;  // MAX_ANIMATED_OBJECTS
extern uint8_t* tile_buffer;         // 256 texels wide
extern int32_t* cua;                 // CUA_SIZE bytes: vertex count, then vertices
extern uint8_t* row_lenght_table;    // columns drawn on each side per row distance

extern int32_t Bitmap_Count;
extern int32_t Sprite_Bitmap_Count;
extern int32_t Animation_Count;
extern int32_t Moving_Cell_Count;
extern int32_t Animated_Object_Count;
extern int16_t Last_Object;  // highest object index in use

extern int16_t Sprite_Font_Table[256];  // character code -> sprite number
extern Editor_Font_Record Editor_Font;
extern uint8_t* Transparency_Tables[TRANSPARENCY_TABLE_MAX];
extern int32_t Transparency_Table_Count;
extern PK_BITMAP Background_Bitmap;
extern uint8_t Background_Loaded;

// A cleared cell: every field 0 except brightness 15.
void Clear_Cell(Cell_Record* cell);

// The file form of the two records (little-endian, packed).
void Cell_Record_Write(const Cell_Record* cell, uint8_t out[CELL_RECORD_BYTES]);
void Cell_Record_Read(const uint8_t in[CELL_RECORD_BYTES], Cell_Record* cell);
void Object_Record_Write(const Object_Record* object, uint8_t out[OBJECT_RECORD_BYTES]);
void Object_Record_Read(const uint8_t in[OBJECT_RECORD_BYTES], Object_Record* object);

// ---------------------------------------------------------------------------
// Engine services shared with the game

// Zeroed, labelled block from the memory manager; on failure a box and null.
void* Engine_Malloc(size_t size, const char* label);
// A null pointer is reported.
void Engine_Free(void* pointer);
// "Error: " and the message in a box titled "Error", then the application is
// set inactive and the main window asked to close. Returns; callers that
// must not go on then end the program with exit code 1.
void Engine_Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Engine_Error, then the program ends with exit code 1.
[[noreturn]] void Engine_Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Engine_Quit(void);
// An empty hook.
void Engine_Signal(int a, int b);
// One text line ending at CR (the byte after the CR is dropped) or at the end
// of the file; bytes below 32 are dropped; the line is zero-terminated. 1 at
// the end of the file with nothing read, else 0. A line longer than
// READ_LINE_MAX characters, or than the buffer holds, is fatal.
int Read_Line(PK_IO_FILE* file, char* buffer, size_t size);

// ---------------------------------------------------------------------------
// Level map files

// Reads a .map into world and objects (the level's tables allocated, the
// world cleared). A missing file leaves an empty world and no objects; a
// malformed one is fatal. The definition file name is for the messages.
void Read_Map(const char* map_name, const char* def_name);
// Writes the current form of a .map: the cell size of the moment, objects
// 0..last, then depth x width cells.
void Save_Map(const char* file_name, const Cell_Record* cells, int depth, int width,
              const Object_Record* table, int last);

// ---------------------------------------------------------------------------
// Engine textures, background, editor text and transparency tables

// Makes the picture file into an OpenGL texture whose name goes to *out: 1,
// or 0 (with a box, *out untouched) when it cannot be loaded. A trailing '!'
// on the name selects nearest-texel filtering. Sides that are not powers of
// two are stretched to the next power of two.
int Load_Texture(uint32_t* out, const char* name, int option);
void Delete_Texture(uint32_t name);
// The sizes the last Load_Texture left: the picture's and the texture's.
extern int16_t Loaded_Picture_Height, Loaded_Picture_Width;
extern int16_t Loaded_Texture_Height, Loaded_Texture_Width;

// The level's background picture, sized to the 3D viewport; nothing while
// one is loaded (Unload_Background clears the way).
void Load_Background_Bitmap(const char* name);
// Puts the background over the whole viewport.
void Draw_Background(void);
void Free_Background_Bitmap(void);
void Unload_Background(void);
// Empty.
void Resize_Background(int height, int width);

// data\font.dat: 224 glyphs of 7 rows; fatal when missing.
void Load_Editor_Font(const char* name);
void Free_Editor_Font(void);
// White text in the editor font, 6 pixels per character; the last two
// values are not used.
void Draw_Editor_Char(int ch, int x, int y, int unused_a, int unused_b);
void Draw_Editor_Text(const char* text, int x, int y, int unused_a, int unused_b);
// White lines at depth -1: one over the whole screen height at x, one at y
// from x1 to x2.
void Draw_Editor_VLine(int x);
void Draw_Editor_HLine(int y, int x1, int x2);

// data\transp.tab: a count byte, then that many 64 KiB tables. A count of 5
// or more sets White_Light. Loading again frees the tables held before.
void Load_Transparency_Tables(const char* name);
void Free_Transparency_Tables(void);

// The software rasteriser's pieces, over buffers the caller gives.
struct Scan_Point {
  int32_t x, y, u, v;  // screen x and y, texture u and v
};
// The leftmost and rightmost x an edge reached on one row (16.16), with u and
// v there (24.8).
struct Scan_Row {
  int32_t left_x, left_u, left_v;
  int32_t right_x, right_u, right_v;
};
// Every row empty (left beyond right).
void Scan_Rows_Clear(Scan_Row* rows, int row_count);
// Records the edge on the rows between its points (rows 0..Screen_Max_Y and
// below row_count); nothing for a horizontal edge or one wholly above row 0.
void Scan_Edge(const Scan_Point* first, const Scan_Point* second, Scan_Row* rows, int row_count);
// Replaces each pixel of the rectangle by transparency table 1's entry for it
// (high byte) and its right, then its lower, neighbour; nothing without
// that table.
void Smooth_Area(uint8_t* frame, int pitch, int height, int left, int top, int right, int bottom,
                 int horizontal_passes, int vertical_passes);

// ---------------------------------------------------------------------------
// World renderer

// Engine defaults for a level (lighting off, fade 8 rows at rate 1, horizon
// 0), the sprite font, the polygon buffer and the row table.
void Init_3D_Engine(void);
void Deinit_3D_Engine(void);
// For each row distance 0..50, the columns drawn on each side of the camera's
// column, from the screen and projection settings of the moment.
void Fill_Row_Lenght_Table(uint8_t* table);
// Projection scales, centre and screen maxima from the viewport (height
// first).
void Set_Viewport(int max_y, int max_x);
// Sets the OpenGL colour of a light code; a code outside the light range
// sets none.
void Set_Light_Color(LIGHT_CODE light, float alpha);
// One frame of the world from the camera; mode 0 for the game, 1 the editor
// cursor with altitudes, other values the cursor alone.
void Render_World(double camera_x, double camera_y, double camera_z, uint8_t mode);

// The bitmap whose texture the face and wall drawers use; -1 = none.
extern int16_t Bound_Bitmap;
// A face quad: near-left, far-left, far-right, near-right, the left corners'
// y on both sides; depths are trunc(d x 256), texture v in 1/65536 texels.
void Draw_Floor_Quad(int x_near_left, int x_far_left, int x_far_right, int x_near_right, int y_near,
                     int y_far, int depth_near, int depth_far, int v_near, int v_far, LIGHT_CODE light);
// A wall quad from end a to end b; depths are trunc(d), texture u in 1/65536
// texels.
void Draw_Wall_Quad(int top_a, int top_b, int bottom_a, int bottom_b, int x_a, int x_b, int depth_a,
                    int depth_b, int u_a, int u_b, LIGHT_CODE light);
// The polygon in a vertex buffer laid out as cua: a count, then screen x,
// screen y, trunc(d x 256), u and v in 1/16384 of the texture per vertex.
constexpr int CUA_VERTEX_START = 1;  // first vertex, in 32-bit words
constexpr int CUA_VERTEX_WORDS = 5;
void Draw_Polygon(const int32_t* buffer, LIGHT_CODE light);
// Object n as a camera-facing sprite, clipped to the box (world offsets from
// the camera: left, right across; top, bottom in height).
void Draw_Object_Sprite(int n, double camera_x, double camera_y, double camera_z, double clip_left,
                        double clip_right, double clip_top, double clip_bottom, LIGHT_CODE light);
// Normalised device coordinates of a world point.
void Project_Point(double x, double y, double z, double camera_x, double camera_y, double camera_z,
                   float* result_x, float* result_y);
float Screen_To_Ndc_X(float x);
float Screen_To_Ndc_Y(float y);

// ---------------------------------------------------------------------------
// Objects, animations and screen sprites

// Takes index Last_Object + 1 with the sprite's definition, unmirrored, tint
// 0, brightness 15, linked at the position. Fatal past OBJECT_CREATE_LIMIT.
int Create_Object(int sprite, double x, double y, double z);
// Copies the definition of the object's sprite; an undefined sprite is fatal.
void Set_Object_Sprite(int n);
// Every change of an object's position or width goes through here so that
// tiles_obj stays in step.
void Move_Object(int n, double x, double y, double z);
// Empties every cell list, then links objects first..Last_Object anew.
void Place_Objects(int first);
// Gives object n a private running copy of animated sprite bitmap a.
void asign_animation_to_object(int n, int a, int loops, int start_frame);

// Each takes the elapsed time in the caller's time units.
void Update_Animated_Bitmaps(double elapsed);
void Update_Moving_Cells(double elapsed);
void Update_Animated_Objects(double elapsed);

// Altitude of the up (down) face under the point; ENGINE_NOT_STARTED outside
// the world or over an empty cell.
double Get_Up_Altitude(double x, double z);
double Get_Down_Altitude(double x, double z);

// Sprite s with its top-left corner at (x, y) of a space in which x = 160
// reaches the right edge, drawn through the scratch object.
void Draw_Sprite(int s, double x, double y, int tint, int brightness, int alpha_steps, double height,
                 double width, int mirror_x, int mirror_y);
// Nothing for a blank; else the character's sprite from Sprite_Font_Table.
void Draw_Sprite_Char(int ch, double x, double y, int tint, int brightness, int alpha_steps, double height,
                      double width, int mirror_x, int mirror_y);
// Each character, x moving on by the advance after each (blanks too).
void Draw_Sprite_Text(const char* text, double x, double y, int tint, int brightness, int alpha_steps,
                      double height, double width, int mirror_x, int mirror_y, double advance);
// Sprites 200..265 draw text; every unlisted character draws the blank's.
void Init_Sprite_Font(void);

// The game's sample 1..31.
void Engine_Play_Sound(int sample);
// Empty hooks.
void Set_Video_Mode(int mode);
void Engine_Startup_Hook(void);
void Engine_Shutdown_Hook(void);

// ---------------------------------------------------------------------------
// Software tile buffer support (nothing in the game calls these)

struct PCX_RECORD {
  int32_t height;
  int32_t width;
  uint8_t* pixels;  // one byte a pixel, rows top to bottom
};
// An 8-bit PCX file, (destination colour - first colour) added to every
// byte; the colour count is not used. A missing or malformed file is fatal.
void Load_Pcx_File(const char* name, int colours, int first_colour, int destination_colour, PCX_RECORD* out);
// One run-length line of count bytes, value + added (mod 256).
void Decode_Pcx_Line(uint8_t* destination, PK_IO_FILE* file, int count, int added);
// min(rows, row limit) rows of min(row length, width limit) bytes into the
// 256-texel-wide buffer at the offset, never past buffer_size bytes; 1 when
// a copied texel is 0.
int Copy_To_Tile_Buffer(int rows, int row_length, const uint8_t* source, uint8_t* buffer, size_t buffer_size,
                        int offset, int width_limit, int row_limit);

// ---------------------------------------------------------------------------
// Level definition files and level loading

// Reads the .def (and the .map when named) into freshly allocated tables.
// 1 when the definition file cannot be opened (nothing allocated), else 0;
// a bad line is fatal or reported.
int Load_Level(const char* def_name, const char* map_name, int make_objects);
// Frees every level table and texture; the counters keep their values.
void Unload_Level(void);
// Animations active and endless, the world and its cell lists cleared, no
// object with an own sprite bitmap.
void Reset_Level(void);
// Index by name, without regard to case; -1 for "NULL"; -10 when unknown.
int Find_Bitmap(const char* name);
int Find_Sprite_Bitmap(const char* name);
// The animation recorded in the named sprite bitmap; -1 for "NULL" or unknown.
int Get_Sprite_Bitmap_Animation(const char* name);
void Upper_Case(char* text);
