// Level definition files (.def) and level loading.
//
// A .def is text: the first character of a line selects its kind, any other
// line is a comment. Names are upper-cased; "NULL" stands for no bitmap.
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/pk_io.h"
#include "render3d/engine.h"

namespace {

constexpr size_t LINE_BUFFER_SIZE = 11000;
constexpr int NOT_FOUND = -10;
constexpr int MESSAGE_SIZE = 1000;

// The load in progress: names for the messages, the open file, what the
// lines so far have set.
struct level_load {
  const char* def_name;
  const char* map_name;  // "" without a map
  PK_IO_FILE* file;
  int floor_lines, wall_lines;  // '#' and '$' lines of the first pass
  int texture_lines;            // '#' and '$' lines met so far
  bool seen_d, seen_e, seen_f;
  bool buffer_due;              // the three are in: allocate at the next line
};
level_load load;

[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fatal(const char* format, ...) {
  char text[MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (load.file) pk_io_fclose(load.file);
  load.file = nullptr;
  Engine_Fatal("%s", text);
}

// ---------------------------------------------------------------------------
// Tokens: each is cut out of the line in place.

bool blank(char c) { return (unsigned char)c <= 32; }

void skip(char*& p, const char* also) {
  while (*p && (blank(*p) || std::strchr(also, *p))) p++;
}

// The token at p, ending at a blank, the end or one of the stops; p moves
// past it (and past the stop, which is cut off).
char* token(char*& p, const char* stops) {
  char* start = p;
  while (*p && !blank(*p) && !std::strchr(stops, *p)) p++;
  if (*p) *p++ = 0;
  return start;
}

// The next field after blanks and commas; null when the line has ended.
char* field(char*& p, const char* stops = ",") {
  skip(p, ",");
  if (!*p) return nullptr;
  return token(p, stops);
}

// A name for a table: upper case, and it must fit.
char* table_name(char* name) {
  Upper_Case(name);
  if (std::strlen(name) >= size_t(BITMAP_NAME_SIZE))
    fatal("Name %s is longer than %d characters in Load_Level(%s, %s)", name, BITMAP_NAME_SIZE - 1, load.def_name,
          load.map_name);
  return name;
}

// The file token of a bitmap line with its '%N' and '#' suffixes cut off.
struct picture_file {
  char* name;
  uint8_t percent;
  uint8_t hash;
};
picture_file picture(char*& p) {
  picture_file f{token(p, ""), 0, 0};
  char* percent = std::strchr(f.name, '%');
  char* hash = std::strchr(f.name, '#');
  if (percent) f.percent = uint8_t(std::atoi(percent + 1));
  if (hash) f.hash = 1;
  if (percent) *percent = 0;
  if (hash) *hash = 0;
  return f;
}

// ---------------------------------------------------------------------------
// Lines

void allocate_tile_buffer() {
  const ENGINE_SETTINGS& e = Engine_Settings;
  long floor = long((load.floor_lines - 1) / (256 / e.Floor_Texture_Size) + 1) * e.Floor_Texture_Size * 256;
  long wall = long((load.wall_lines - 1) / (256 / e.Wall_Texture_Width) + 1) * e.Wall_Texture_Height * 256;
  tile_buffer = static_cast<uint8_t*>(Engine_Malloc(size_t(floor + wall), "tile buffer in load level"));
  if (!tile_buffer) fatal("Sorry, Not enough memory for tiles in Load_Level(%s, %s)", load.def_name, load.map_name);
}

void setting_line(char* p) {
  char letter = p[1];
  if (letter == 'j') {
    p += 2;
    skip(p, "");
    char* file = token(p, ",");
    Load_Background_Bitmap(file);
    char* h = field(p);
    if (!h) fatal("Parameter missing in Background (hor) in Load_Level(%s, %s)", load.def_name, load.map_name);
    char* v = field(p);
    if (!v) fatal("Parameter missing in Background (ver) in Load_Level(%s, %s)", load.def_name, load.map_name);
    Engine_Settings.Background_Scale_H = std::atoi(h);
    Engine_Settings.Background_Scale_V = std::atoi(v);
    if (Engine_Settings.Background_Scale_H < 100)
      Engine_Error("*Scale %d for background should be at least 100 in Load_Level(%s, %s)",
                   Engine_Settings.Background_Scale_H, load.def_name, load.map_name);
    if (Engine_Settings.Background_Scale_V < 100)
      Engine_Error("Scale %d for background should be at least 100 in Load_Level(%s, %s)",
                   Engine_Settings.Background_Scale_V, load.def_name, load.map_name);
    return;
  }
  if (letter < 'a' || letter > 'i') return;
  int value = std::atoi(p + 2);
  // Smallest and largest value each setting can take without a division by
  // zero or a table past its indices.
  struct limit {
    int32_t* setting;
    int low, high;
  };
  ENGINE_SETTINGS& e = Engine_Settings;
  const limit limits[] = {
      {&e.World_Width, 1, 32767},      {&e.World_Depth, 1, 32767},        {&e.Cell_Size, 1, 32767},
      {&e.Floor_Texture_Size, 1, 256}, {&e.Wall_Texture_Width, 1, 256},   {&e.Wall_Texture_Height, 1, 32767},
      {&e.Setting_G, INT32_MIN, INT32_MAX}, {&e.Setting_H, INT32_MIN, INT32_MAX},
      {&e.Wall_Near_Distance, INT32_MIN, INT32_MAX},
  };
  const limit& l = limits[letter - 'a'];
  if (value < l.low || value > l.high)
    fatal("Wrong value %d in @%c, it should be %d to %d in Load_Level(%s, %s)", value, letter, l.low, l.high,
          load.def_name, load.map_name);
  *l.setting = value;
  if (letter == 'd') load.seen_d = true;
  if (letter == 'e') load.seen_e = true;
  if (letter == 'f') load.seen_f = true;
  if (load.seen_d && load.seen_e && load.seen_f && !tile_buffer) load.buffer_due = true;
}

void bitmap_line(char* p) {
  char kind = *p++;
  if (!tile_buffer) fatal("ERROR FATAL in Load_Level(%s, %s)", load.def_name, load.map_name);
  skip(p, "");
  char* name = table_name(token(p, "="));
  skip(p, "=");
  picture_file file = picture(p);
  if (kind == '^') {
    if (Find_Sprite_Bitmap(name) >= 0)
      fatal("Sprite Bitmap name %s already exist in Load_Level(%s, %s)", name, load.def_name, load.map_name);
    if (Sprite_Bitmap_Count >= MAX_SPRITE_BITMAPS - 1)
      fatal("Too many Sprite Bitmaps in Load_Level(%s, %s)", load.def_name, load.map_name);
    Sprite_Bitmap_Record& b = sprite_bitmap_index[Sprite_Bitmap_Count++];
    std::strcpy(b.name, name);
    b.percent = file.percent;
    if (Load_Texture(&b.texture, file.name, 0)) {
      b.texture_height = Loaded_Texture_Height;
      b.texture_width = Loaded_Texture_Width;
      b.picture_height = Loaded_Picture_Height;
      b.picture_width = Loaded_Picture_Width;
    }
    return;
  }
  if (Find_Bitmap(name) >= 0)
    fatal("Bitmap name %s already exist in Load_Level(%s, %s)", name, load.def_name, load.map_name);
  if (Bitmap_Count >= MAX_BITMAPS - 1) fatal("Too many bitmaps in Load_Level(%s, %s)", load.def_name, load.map_name);
  const ENGINE_SETTINGS& e = Engine_Settings;
  int n = load.texture_lines++;
  long offset;
  if (kind == '#') {
    long t = long(n) * e.Floor_Texture_Size;
    offset = (t / 256) * e.Floor_Texture_Size * 256 + t % 256;
  } else {
    long floor = long((load.floor_lines - 1) / (256 / e.Floor_Texture_Size) + 1) * e.Floor_Texture_Size * 256;
    long t = long(n - load.floor_lines) * e.Wall_Texture_Width;
    offset = floor + (t / 256) * e.Wall_Texture_Height * 256 + t % 256;
  }
  Bitmap_Record& b = bitmap_index[Bitmap_Count++];
  std::strcpy(b.name, name);
  b.offset = int32_t(offset);
  b.percent = file.percent;
  b.hash_flag = file.hash;
  Load_Texture(&b.texture, file.name, 0);
}

void animation_line(char* p) {
  bool sprites_kind = *p++ == '<';
  skip(p, "");
  bool ping_pong = *p == '*';
  if (ping_pong) p++;
  skip(p, "");
  char* name = table_name(token(p, "="));
  skip(p, "=");
  if (Animation_Count >= MAX_ANIMATIONS - 1)
    fatal("Too many animated Bitmaps in Load_Level(%s, %s)", load.def_name, load.map_name);
  if (sprites_kind && Find_Sprite_Bitmap(name) >= 0)
    Engine_Error("Sprite Bitmap name %s already exist in Load_Level(%s, %s)", name, load.def_name, load.map_name);
  if (!sprites_kind && Find_Bitmap(name) >= 0)
    fatal("Bitmap name %s already exist  in Load_Level(%s, %s)", name, load.def_name, load.map_name);

  Animated_Bitmap_Record& a = animated_bitmap_index[Animation_Count];
  a = Animated_Bitmap_Record{};
  int count = 0;
  while (char* frame = field(p)) {
    if (count == MAX_ANIMATION_FRAMES) {
      Engine_Error("You cant have more than %i frames in animated bitmap %s in Load_Level(%s, %s)",
                   MAX_ANIMATION_FRAMES, name, load.def_name, load.map_name);
      break;
    }
    int index = sprites_kind ? Find_Sprite_Bitmap(frame) : Find_Bitmap(frame);
    if (index == NOT_FOUND && sprites_kind)
      fatal("Sprite Bitmap %s doesn't exist in Load_Level(%s, %s)", frame, load.def_name, load.map_name);
    if (index == NOT_FOUND) fatal("Bitmap %s doesn't exist in Load_Level(%s, %s)", frame, load.def_name, load.map_name);
    char* delay = field(p);
    if (!delay)
      fatal("Delay Parameter missing in animated bitmap %s in Load_Level(%s, %s)", name, load.def_name, load.map_name);
    a.frames[count] = int16_t(index);
    a.delays[count] = int16_t(std::atoi(delay));
    count++;
  }
  if (count < 1)
    fatal("Animated bitmap %s should have at least 1 frame in Load_Level(%s, %s)", name, load.def_name, load.map_name);
  a.kind = sprites_kind ? 1 : 0;
  a.frame_count = int8_t(count);
  a.ping_pong = ping_pong;
  a.timer = a.delays[0];
  // NULL as the first frame leaves the target without a picture to copy.
  int first = a.frames[0];
  if (sprites_kind) {
    if (Sprite_Bitmap_Count >= MAX_SPRITE_BITMAPS - 1)
      fatal("Too many Sprite Bitmaps in Load_Level(%s, %s)", load.def_name, load.map_name);
    Sprite_Bitmap_Record& t = sprite_bitmap_index[Sprite_Bitmap_Count];
    if (first >= 0) t = sprite_bitmap_index[first];
    std::strcpy(t.name, name);
    t.animation = int16_t(Animation_Count);
    t.zero = 0;
    a.target = int16_t(Sprite_Bitmap_Count++);
  } else {
    if (Bitmap_Count >= MAX_BITMAPS - 1) fatal("Too many bitmaps in Load_Level(%s, %s)", load.def_name, load.map_name);
    Bitmap_Record& t = bitmap_index[Bitmap_Count];
    if (first >= 0) t = bitmap_index[first];
    std::strcpy(t.name, name);
    a.target = int16_t(Bitmap_Count++);
  }
  Animation_Count++;
}

void handle_line(char* line);

// ']' stands for a sprite bitmap line per numbered picture and one animation
// line over them.
void numbered_animation_line(char* p) {
  p++;
  skip(p, "");
  bool ping_pong = *p == '*';
  if (ping_pong) p++;
  skip(p, "");
  char* name = token(p, "=");
  skip(p, "=");
  char* base = *p ? token(p, ",") : nullptr;
  char* count_text = base ? field(p) : nullptr;
  char* delay_text = count_text ? field(p) : nullptr;
  if (!delay_text) fatal("Parameters missing in super animated bitmap in Load_Level(%s, %s)", load.def_name, load.map_name);
  int count = std::atoi(count_text), delay = std::atoi(delay_text);
  if (count < 0) return;
  char* generated = static_cast<char*>(Engine_Malloc(LINE_BUFFER_SIZE, "buffer in load level"));
  if (!generated) fatal("Not enough memory for 'buffer' in Load_Level(%s, %s)", load.def_name, load.map_name);
  for (int k = 0; k < count; k++) {
    int length = std::snprintf(generated, LINE_BUFFER_SIZE, "^%s%c%c=%s%c%c.png", name, '0' + k / 10, '0' + k % 10,
                               base, '0' + k / 10, '0' + k % 10);
    if (length >= int(LINE_BUFFER_SIZE))
      fatal("Line too long in super animated bitmap in Load_Level(%s, %s)", load.def_name, load.map_name);
    handle_line(generated);
  }
  size_t length = size_t(std::snprintf(generated, LINE_BUFFER_SIZE, "<%s%s=", ping_pong ? "*" : "", name));
  for (int k = 0; k < count && length < LINE_BUFFER_SIZE; k++)
    length += size_t(std::snprintf(generated + length, LINE_BUFFER_SIZE - length, "%s%s%c%c,%d", k ? "," : "", name,
                                   '0' + k / 10, '0' + k % 10, delay));
  if (length >= LINE_BUFFER_SIZE)
    fatal("Line too long in super animated bitmap in Load_Level(%s, %s)", load.def_name, load.map_name);
  handle_line(generated);
  Engine_Free(generated);
}

void tile_line(char* p) {
  p++;
  skip(p, "");
  int number = std::atoi(token(p, "="));
  skip(p, "=");
  if (number < 1 || number >= MAX_TILES)
    fatal("Wrong tile number %d in Load_Level(%s, %s)", number, load.def_name, load.map_name);
  Tile_Record& t = tiles[number];
  if (t.defined) fatal("Tile number %d already defined in Load_Level(%s, %s)", number, load.def_name, load.map_name);
  // Positions in the line's order: up, down, left, near, right, far.
  const int stored[6] = {TILE_UP, TILE_DOWN, TILE_LEFT, TILE_NEAR, TILE_RIGHT, TILE_FAR};
  const int wall[6] = {-1, -1, WALL_LEFT, WALL_NEAR, WALL_RIGHT, WALL_FAR};
  char* names[6];
  for (char*& name : names)
    if (!(name = field(p)))
      fatal("Very Few parameters in tile number %d in Load_Level(%s, %s)", number, load.def_name, load.map_name);
  for (int i = 0; i < 6; i++) {
    char* name = names[i];
    size_t length = std::strlen(name);
    if (length && name[length - 1] == '!') {
      if (wall[i] < 0)
        fatal("ERROR: You can't use the property '!' for floors - Tile %d in Load_Level(%s, %s)", number,
              load.def_name, load.map_name);
      name[length - 1] = 0;
      t.wall_flag[wall[i]] = 1;
    }
    int index = Find_Bitmap(name);
    if (index == NOT_FOUND)
      fatal("Bitmap name %s doesn't exist in Load_Level(%s, %s)", name, load.def_name, load.map_name);
    t.bitmap[stored[i]] = int16_t(index);
  }
  t.defined = 1;
}

void sprite_line(char* p) {
  p++;
  skip(p, "");
  int number = std::atoi(token(p, "="));
  skip(p, "=");
  if (number < 0 || number >= MAX_SPRITES - 1)
    fatal("Wrong sprite number %d in Load_Level(%s, %s)", number, load.def_name, load.map_name);
  Sprite_Record& s = sprites[number];
  if (s.defined) fatal("Sprite number %d already defined in Load_Level(%s, %s)", number, load.def_name, load.map_name);
  char* fields[12];
  for (char*& f : fields)
    if (!(f = field(p)))
      fatal("Very Few parameters in sprite number %d in Load_Level(%s, %s)", number, load.def_name, load.map_name);
  // NULL names no sprite bitmap a sprite could be drawn with.
  int index = Find_Sprite_Bitmap(fields[0]);
  if (index < 0)
    fatal("Sprite Bitmap name %s doesn't exist in Load_Level(%s, %s)", fields[0], load.def_name, load.map_name);
  Sprite_Bitmap_Record& b = sprite_bitmap_index[index];
  b.texture_height = b.picture_height;
  b.texture_width = b.picture_width;
  long height = std::atoi(fields[1]), width = std::atoi(fields[2]);
  if (height < 0) height = -height * b.picture_height / 100;
  if (width < 0) width = -width * b.picture_width / 100;
  s.sprite_bitmap = int16_t(index);
  s.height = int16_t(height);
  s.width = int16_t(width);
  s.alpha_steps = uint8_t(std::atoi(fields[3]));
  for (int i = 0; i < 8; i++) s.user[i] = int16_t(std::atoi(fields[4 + i]));
  s.defined = 1;
}

void moving_cell_line(char* p) {
  p++;
  skip(p, "");
  int z = std::atoi(token(p, ","));
  skip(p, ",");
  int x = std::atoi(token(p, "="));
  skip(p, "=");
  if (Moving_Cell_Count >= MAX_MOVING_CELLS)
    fatal("Too many moving cells (z:%d, x:%d) in Load_Level(%s, %s)", z, x, load.def_name, load.map_name);
  // The world's size is checked once the whole file is read.
  if (z < 0 || x < 0 || z > 32767 || x > 32767)
    fatal("Moving cell (z:%d, x:%d) is outside the world in Load_Level(%s, %s)", z, x, load.def_name, load.map_name);
  char* values[4];
  for (char*& v : values)
    if (!(v = field(p)))
      fatal("Parameters missing in moving cell (z:%d, x:%d) in Load_Level(%s, %s)", z, x, load.def_name,
            load.map_name);
  int tile = std::atoi(values[0]);
  if (tile < 1 || tile >= MAX_TILES || !tiles[tile].defined)
    fatal("Tile number %d used by an animated cell (z:%d, x:%d) is NOT defined in Load_Level(%s, %s)", tile, z, x,
          load.def_name, load.map_name);
  Moving_Cell_Record& m = mov_cell_index[Moving_Cell_Count];
  m = Moving_Cell_Record{};
  m.x = int16_t(x);
  m.z = int16_t(z);
  m.tile = int16_t(tile);
  m.up = int16_t(std::atoi(values[1]));
  m.down = int16_t(std::atoi(values[2]));
  m.kind = uint8_t(std::atoi(values[3]));
  if (m.down > m.up)
    Engine_Error("The down face altitude cant be higher than the up face in moving cell (z:%d, x:%d) in Load_Level(%s, %s)",
                 z, x, load.def_name, load.map_name);
  int count = 0;
  while (char* target = field(p)) {
    if (count == MAX_MOVING_CELL_FRAMES) {
      Engine_Error("You can't have more than %i frames per moving cell (z:%d, x:%d) in Load_Level(%s, %s)",
                   MAX_MOVING_CELL_FRAMES, z, x, load.def_name, load.map_name);
      break;
    }
    char* speed = field(p);
    if (!speed)
      fatal("Speed parameter missing in moving cell (z:%d, x:%d) in Load_Level(%s, %s)", z, x, load.def_name,
            load.map_name);
    char* delay = field(p);
    if (!delay)
      fatal("Delay parameter missing in moving cell (z:%d, x:%d) in Load_Level(%s, %s)", z, x, load.def_name,
            load.map_name);
    m.targets[count] = int16_t(std::atoi(target));
    m.speeds[count] = int16_t(std::atoi(speed));
    m.delays[count] = int16_t(std::atoi(delay));
    count++;
  }
  if (count < 2)
    fatal("Moving cell (z:%d, x:%d) should have at least 2 frames in Load_Level(%s, %s)", z, x, load.def_name,
          load.map_name);
  m.frame_count = uint8_t(count);
  m.altitude = ENGINE_NOT_STARTED;
  m.timer = ENGINE_NOT_STARTED;
  Moving_Cell_Count++;
}

void animated_object_line(char* p) {
  p++;
  skip(p, "");
  int number = std::atoi(token(p, "="));
  skip(p, "=");
  if (number < 0 || number >= MAX_SPRITES || !sprites[number].defined)
    fatal("Sprite number %d used by an animated object, is NOT defined in Load_Level(%s, %s)", number, load.def_name,
          load.map_name);
  if (Animated_Object_Count >= MAX_ANIMATED_OBJECTS)
    fatal("Too many animated objects (sprite %d) in Load_Level (%s, %s)", number, load.def_name, load.map_name);
  Animated_Object_Record& a = Ani_Objects_Index[Animated_Object_Count];
  a = Animated_Object_Record{};
  a.sprite = int16_t(number);
  int count = 0;
  const char* missing[] = {"'Y' parameter", "'Z' parameter", "Speed parameter", "Delay parameter"};
  while (char* x = field(p)) {
    if (count == MAX_PATH_POINTS) {
      Engine_Error("Animated object %d can't have more than %i points in Load_Level (%s, %s)", number,
                   MAX_PATH_POINTS, load.def_name, load.map_name);
      break;
    }
    int value[5] = {std::atoi(x)};
    for (int i = 0; i < 4; i++) {
      char* f = field(p);
      if (!f)
        fatal("%s missing in animated object %d in Load_Level (%s, %s)", missing[i], number, load.def_name,
              load.map_name);
      value[i + 1] = std::atoi(f);
    }
    a.px[count] = int16_t(value[0]);
    a.py[count] = int16_t(value[1]);
    a.pz[count] = int16_t(value[2]);
    a.speeds[count] = int16_t(value[3]);
    a.delays[count] = int16_t(value[4]);
    count++;
  }
  if (count < 1)
    fatal("Animated object %d should have at least 1 frame in Load_Level (%s, %s)", number, load.def_name,
          load.map_name);
  a.point_count = uint8_t(count);
  for (int i = 0; i < count; i++) {
    int next = (i + 1) % count;
    double ex = a.px[next] - a.px[i], ey = a.py[next] - a.py[i], ez = a.pz[next] - a.pz[i];
    double length = std::sqrt(ex * ex + ey * ey + ez * ez);
    // At speed 0 the object never gets off a segment that has a length; one
    // of no length ends at once, and its delay applies.
    a.steps[i] = a.speeds[i] ? length / a.speeds[i] : length > 0 ? HUGE_VAL : 0;
    bool moves = a.steps[i] != 0 && std::isfinite(a.steps[i]);
    a.dx[i] = moves ? ex / a.steps[i] : 0;
    a.dy[i] = moves ? ey / a.steps[i] : 0;
    a.dz[i] = moves ? ez / a.steps[i] : 0;
  }
  a.point = 0;
  a.timer = ENGINE_NOT_STARTED;
  a.steps_left = a.steps[0];
  Animated_Object_Count++;
}

void handle_line(char* line) {
  if (load.buffer_due) {
    load.buffer_due = false;
    allocate_tile_buffer();
  }
  switch (line[0]) {
    case '@': setting_line(line); break;
    case '#':
    case '$':
    case '^': bitmap_line(line); break;
    case '>':
    case '<': animation_line(line); break;
    case ']': numbered_animation_line(line); break;
    case '%': tile_line(line); break;
    case '&': sprite_line(line); break;
    case '*': moving_cell_line(line); break;
    case '+': animated_object_line(line); break;
    default: break;
  }
}

template <typename T>
void allocate(T*& table, int count, const char* label, const char* what) {
  table = static_cast<T*>(Engine_Malloc(size_t(count) * sizeof(T), label));
  if (!table) fatal("Not enough memory for '%s' in Load_Level(%s, %s)", what, load.def_name, load.map_name);
}

template <typename T>
void release(T*& table) {
  if (table) Engine_Free(table);
  table = nullptr;
}

int find_name(const char* name, const char* table, size_t stride, int count) {
  char key[BITMAP_NAME_SIZE];
  size_t length = std::strlen(name);
  if (length >= sizeof key) return NOT_FOUND;
  std::memcpy(key, name, length + 1);
  Upper_Case(key);
  if (std::strcmp(key, "NULL") == 0) return -1;
  if (!table) return NOT_FOUND;
  for (int i = 0; i < count; i++)
    if (std::strcmp(table + size_t(i) * stride, key) == 0) return i;
  return NOT_FOUND;
}

}  // namespace

void Upper_Case(char* text) {
  for (; *text; text++) *text = char(std::toupper((unsigned char)*text));
}

int Find_Bitmap(const char* name) {
  return find_name(name, bitmap_index ? bitmap_index[0].name : nullptr, sizeof(Bitmap_Record), Bitmap_Count);
}

int Find_Sprite_Bitmap(const char* name) {
  return find_name(name, sprite_bitmap_index ? sprite_bitmap_index[0].name : nullptr, sizeof(Sprite_Bitmap_Record),
                   Sprite_Bitmap_Count);
}

int Get_Sprite_Bitmap_Animation(const char* name) {
  int index = Find_Sprite_Bitmap(name);
  return index < 0 ? -1 : sprite_bitmap_index[index].animation;
}

void Reset_Level(void) {
  if (animated_bitmap_index)
    for (int i = 0; i < Animation_Count && i < MAX_ANIMATIONS; i++) {
      animated_bitmap_index[i].active = 1;
      animated_bitmap_index[i].loops = -1;
      animated_bitmap_index[i].owner = -1;
    }
  long cells = long(Engine_Settings.World_Width) * Engine_Settings.World_Depth;
  if (world)
    for (long i = 0; i < cells; i++) Clear_Cell(&world[i]);
  if (tiles_obj)
    for (long i = 0; i < cells; i++) tiles_obj[i].count = 0;
  if (Object_EStuff)
    for (int i = 0; i < MAX_OBJECTS; i++) Object_EStuff[i].own_sprite_bitmap = -1;
}

int Load_Level(const char* def_name, const char* map_name, int make_objects) {
  load = level_load{};
  load.def_name = def_name;
  load.map_name = map_name ? map_name : "";
  char* line = static_cast<char*>(Engine_Malloc(LINE_BUFFER_SIZE, "buffer in load level"));
  if (!line) fatal("Not enough memory for 'buffer' in Load_Level(%s, %s)", load.def_name, load.map_name);
  load.file = pk_io_fopen(def_name, "rb");
  if (!load.file) {
    Engine_Free(line);
    return 1;
  }
  allocate(tiles, MAX_TILES, "tiles in load level", "tiles");
  allocate(sprites, MAX_SPRITES, "sprites in load level", "sprites");
  allocate(objects, MAX_OBJECTS, "objects in load level", "objects");
  allocate(Object_EStuff, MAX_OBJECTS, "objects e_stuff in load level", "Object_EStuff");
  allocate(bitmap_index, MAX_BITMAPS, "bitmap index in load level", "bitmap index");
  allocate(sprite_bitmap_index, MAX_SPRITE_BITMAPS, "sprite bitmap index in load level", "sprite bitmap index");
  allocate(animated_bitmap_index, MAX_ANIMATIONS, "animated sprite bitmap index in load level",
           "animated bitmap index");
  allocate(mov_cell_index, MAX_MOVING_CELLS, "mov cell index in load level", "mov_cell_index");
  allocate(Ani_Objects_Index, MAX_ANIMATED_OBJECTS, "ani objects index in load level", "Ani_Objects_Index");
  Bitmap_Count = Sprite_Bitmap_Count = Animation_Count = Animated_Object_Count = Moving_Cell_Count = 0;

  while (!Read_Line(load.file, line, LINE_BUFFER_SIZE)) {
    if (line[0] == '#') load.floor_lines++;
    if (line[0] == '$') load.wall_lines++;
  }
  pk_io_fclose(load.file);
  load.file = pk_io_fopen(def_name, "rb");
  if (!load.file) fatal("Cant open the file %s again in Load_Level(%s, %s)", def_name, load.def_name, load.map_name);
  while (!Read_Line(load.file, line, LINE_BUFFER_SIZE)) handle_line(line);
  pk_io_fclose(load.file);
  load.file = nullptr;

  const ENGINE_SETTINGS& e = Engine_Settings;
  for (int i = 0; i < Moving_Cell_Count; i++) {
    const Moving_Cell_Record& m = mov_cell_index[i];
    if (m.x >= e.World_Width || m.z >= e.World_Depth)
      fatal("Moving cell (z:%d, x:%d) is outside the world in Load_Level(%s, %s)", m.z, m.x, load.def_name,
            load.map_name);
  }
  size_t cells = size_t(e.World_Width) * size_t(e.World_Depth);
  world = static_cast<Cell_Record*>(Engine_Malloc(cells * sizeof(Cell_Record), "world in load level"));
  if (!world) fatal("Not enough memory for 'world' in Load_Level (%s, %s)", load.def_name, load.map_name);
  tiles_obj = static_cast<Tiles_Obj_Record*>(Engine_Malloc(cells * sizeof(Tiles_Obj_Record), "tiles obj in load level"));
  if (!tiles_obj) fatal("Not enough memory for 'tiles_obj' in Load_Level (%s, %s)", load.def_name, load.map_name);
  Reset_Level();

  Read_Map(map_name, def_name);
  for (size_t i = 0; i < cells; i++) {
    if (world[i].tint < 0 || world[i].tint > 15) world[i].tint = 0;
    if (world[i].brightness < 0 || world[i].brightness > 15) world[i].brightness = 15;
  }
  if (make_objects)
    for (int i = 0; i < Animated_Object_Count; i++) {
      Animated_Object_Record& a = Ani_Objects_Index[i];
      if (Last_Object >= OBJECT_CREATE_LIMIT) fatal("I cant create more objects\n\n");
      int n = ++Last_Object;
      Object_Record& o = objects[n];
      o.sprite = a.sprite;
      o.x = a.px[0];
      o.y = a.py[0];
      o.z = a.pz[0];
      o.mirror_x = o.mirror_y = 0;
      o.tint = 0;
      o.brightness = 15;
      a.sprite = int16_t(n);
    }
  for (int n = 1; n <= Last_Object; n++) Set_Object_Sprite(n);
  Place_Objects(1);
  Engine_Free(line);
  return 0;
}

void Unload_Level(void) {
  release(tiles_obj);
  release(world);
  if (sprite_bitmap_index)
    for (int i = 0; i < Sprite_Bitmap_Count && i < MAX_SPRITE_BITMAPS; i++)
      if (sprite_bitmap_index[i].texture) {
        Delete_Texture(sprite_bitmap_index[i].texture);
        sprite_bitmap_index[i].texture = 0;
      }
  if (bitmap_index)
    for (int i = 0; i < Bitmap_Count && i < MAX_BITMAPS; i++)
      if (bitmap_index[i].texture) {
        Delete_Texture(bitmap_index[i].texture);
        bitmap_index[i].texture = 0;
      }
  Unload_Background();
  release(tile_buffer);
  release(Ani_Objects_Index);
  release(mov_cell_index);
  release(animated_bitmap_index);
  release(sprite_bitmap_index);
  release(bitmap_index);
  release(Object_EStuff);
  release(objects);
  release(sprites);
  release(tiles);
}
