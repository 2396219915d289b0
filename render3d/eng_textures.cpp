// Engine textures, the background picture, the editor font with its lines,
// and the transparency tables whose fifth table anchors every light code.
#include <GL/gl.h>

#include <cstring>

#include "core/pk_io.h"
#include "display/pk_dsp.h"
#include "display/pk_img.h"
#include "render3d/engine.h"
#include "render3d/gen_tex.h"
#include "render3d/gen_wrap.h"

int16_t Loaded_Picture_Height = 0, Loaded_Picture_Width = 0;
int16_t Loaded_Texture_Height = 0, Loaded_Texture_Width = 0;

namespace {

// Longest picture name Load_Texture takes (with its '!').
constexpr size_t TEXTURE_NAME_MAX = 1024;

// The smallest power of two not below the size.
int power_of_two_above(int size) {
  int p = size & -size;  // lowest set bit
  while (p && p < size) p <<= 1;
  return p ? p : 1;
}

bool power_of_two(int size) { return size > 0 && (size & (size - 1)) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Textures

int Load_Texture(uint32_t* out, const char* name, int option) {
  char file[TEXTURE_NAME_MAX];
  size_t length = name ? std::strlen(name) : 0;
  if (!name || length >= sizeof file) {
    pk_dsp_message_box(name ? name : "", "Can't load bitmap!", 0);
    return 0;
  }
  std::memcpy(file, name, length + 1);
  GLint filter = GL_LINEAR;
  if (length && file[length - 1] == '!') {
    file[length - 1] = 0;
    filter = GL_NEAREST;
  }

  PK_BITMAP picture = {};
  if (!pk_bit_load(&picture, file, option)) {
    pk_dsp_message_box(file, "Can't load bitmap!", 0);
    return 0;
  }
  Loaded_Picture_Height = picture.height;
  Loaded_Picture_Width = picture.width;

  // A picture that cannot be stretched or converted is not uploaded: the
  // upload would read width x height x 4 bytes from a smaller block.
  int width = power_of_two_above(picture.width), height = power_of_two_above(picture.height);
  bool ready = true;
  if (!power_of_two(picture.width) || !power_of_two(picture.height)) {
    PK_RECT size = {0, 0, uint16_t(width), uint16_t(height)};
    ready = pk_bit_resize(&picture, &size, nullptr) != 0;
  }
  if (ready && picture.bpp != 32) ready = pk_bit_convert(&picture, 32 | PK_BIT_KEYED_ALPHA) != 0;
  if (!ready || picture.bpp != 32 || picture.width != width || picture.height != height ||
      !picture.pixels) {
    pk_bit_free(&picture);
    pk_dsp_message_box(file, "Can't load bitmap!", 0);
    return 0;
  }

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // The texture manager's bind cache no longer says what is bound.
  gen_tex_bind_reset();
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               picture.pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  *out = texture;

  Loaded_Texture_Height = int16_t(height);
  Loaded_Texture_Width = int16_t(width);
  pk_bit_free(&picture);
  return 1;
}

void Delete_Texture(uint32_t name) {
  GLuint texture = name;
  glDeleteTextures(1, &texture);
  // A deleted name may come back from glGenTextures for another picture.
  gen_tex_bind_reset();
}

// ---------------------------------------------------------------------------
// Background

void Load_Background_Bitmap(const char* name) {
  if (Background_Loaded) return;
  if (!pk_bit_load(&Background_Bitmap, name, PK_LOAD_PALETTE)) {
    pk_dsp_message_box(name, "Can't load background bitmap!", 0);
    return;
  }
  int width = gen_wrap_screen_bitmap.width, height = gen_wrap_screen_bitmap.height;
  if (width > 0 && height > 0) {
    PK_RECT size = {0, 0, uint16_t(width), uint16_t(height)};
    pk_bit_resize(&Background_Bitmap, &size, nullptr);
  }
  Background_Loaded = 1;
}

void Draw_Background(void) {
  // Only a picture still held is drawn: a freed one leaves nothing to put.
  if (!Background_Loaded || !Background_Bitmap.pixels) return;
  PK_RECT source = {0, 0, uint16_t(Background_Bitmap.width), uint16_t(Background_Bitmap.height)};
  PK_RECT dest = {0, 0, uint16_t(gen_wrap_screen_bitmap.width),
                  uint16_t(gen_wrap_screen_bitmap.height)};
  gen_wrap_bit_put(&Background_Bitmap, &dest, &source, PK_COPY_SCALE);
}

void Free_Background_Bitmap(void) {
  if (Background_Bitmap.pixels || Background_Bitmap.handle_3d) pk_bit_free(&Background_Bitmap);
}

void Unload_Background(void) {
  Free_Background_Bitmap();
  Background_Loaded = 0;
}

void Resize_Background(int, int) {}

// ---------------------------------------------------------------------------
// Editor font and lines

void Load_Editor_Font(const char* name) {
  PK_IO_FILE* file = pk_io_fopen(name, "rb");
  if (!file) Engine_Fatal("Cant open the file %s\n", name);
  Free_Editor_Font();
  Editor_Font.glyphs = static_cast<uint8_t*>(
      Engine_Malloc(size_t(EDITOR_FONT_GLYPHS) * EDITOR_GLYPH_BYTES, "mem font 2 in load editor font"));
  if (!Editor_Font.glyphs) {
    pk_io_fclose(file);
    Engine_Fatal("Not enough RAM to load the font %s\n", name);
  }
  // A short file leaves the rest of the glyphs blank.
  for (int i = 0; i < EDITOR_FONT_LOADED_GLYPHS * EDITOR_GLYPH_BYTES; i++) {
    int c = pk_io_fgetc(file);
    if (c < 0) break;
    Editor_Font.glyphs[i] = uint8_t(c);
  }
  pk_io_fclose(file);

  uint8_t* map = Editor_Font.map;
  std::memset(map, 0, sizeof Editor_Font.map);
  for (int c = 'a'; c <= 'z'; c++) map[c] = uint8_t(c - 'a');
  for (int c = 'A'; c <= 'Z'; c++) map[c] = uint8_t(26 + c - 'A');
  for (int c = '0'; c <= '9'; c++) map[c] = uint8_t(52 + c - '0');
  // The rest in glyph order, code page 437 codes for the accented letters.
  static const uint8_t rest[] = {'.', ',', ';', ':', 168, '?', 173, '!', '(', ')', 164,
                                 165, 160, 130, 161, 162, 163, '-', '$', '%', '/'};
  for (size_t i = 0; i < sizeof rest; i++) map[rest[i]] = uint8_t(62 + i);
}

void Free_Editor_Font(void) {
  if (Editor_Font.glyphs) Engine_Free(Editor_Font.glyphs);
  Editor_Font.glyphs = nullptr;
}

namespace {

// Runs the drawing with the projection matrix set to identity, in white.
template <typename Draw>
void editor_draw(Draw draw) {
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glColor4f(1, 1, 1, 1);
  draw();
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
}

}  // namespace

void Draw_Editor_Char(int ch, int x, int y, int, int) {
  const ENGINE_SETTINGS& s = Engine_Settings;
  if (ch == ' ' || !Editor_Font.glyphs) return;
  if (x < 0 || x > s.Screen_Max_X - 5 || y < 0 || y > s.Screen_Max_Y - 7) return;
  const uint8_t* glyph = Editor_Font.glyphs + size_t(Editor_Font.map[ch & 255]) * EDITOR_GLYPH_BYTES;
  editor_draw([&] {
    glBegin(GL_POINTS);
    for (int i = 0; i < EDITOR_GLYPH_BYTES; i++)
      for (int j = 0; j < 5; j++) {
        if (!(glyph[i] >> (4 - j) & 1)) continue;
        float nx = Screen_To_Ndc_X(float(x + j)), ny = Screen_To_Ndc_Y(float(y + i));
        if (nx > -1 && nx < 1 && ny > -1 && ny < 1) glVertex3f(nx, ny, -1);
      }
    glEnd();
  });
}

void Draw_Editor_Text(const char* text, int x, int y, int a, int b) {
  for (int i = 0; text[i]; i++) Draw_Editor_Char(static_cast<unsigned char>(text[i]), x + 6 * i, y, a, b);
}

void Draw_Editor_VLine(int x) {
  editor_draw([&] {
    glBegin(GL_LINES);
    glVertex3f(Screen_To_Ndc_X(float(x)), Screen_To_Ndc_Y(0), -1);
    glVertex3f(Screen_To_Ndc_X(float(x)), Screen_To_Ndc_Y(float(Engine_Settings.Screen_Max_Y)), -1);
    glEnd();
  });
}

void Draw_Editor_HLine(int y, int x1, int x2) {
  editor_draw([&] {
    glBegin(GL_LINES);
    glVertex3f(Screen_To_Ndc_X(float(x1)), Screen_To_Ndc_Y(float(y)), -1);
    glVertex3f(Screen_To_Ndc_X(float(x2)), Screen_To_Ndc_Y(float(y)), -1);
    glEnd();
  });
}

// ---------------------------------------------------------------------------
// Transparency tables

void Load_Transparency_Tables(const char* name) {
  // The game loads the tables after every level load: the previous ones go.
  Free_Transparency_Tables();
  PK_IO_FILE* file = pk_io_fopen(name, "rb");
  if (!file) Engine_Fatal("Cant open the transparency tables file %s", name);
  int count = pk_io_fgetc(file);
  count = count < 0 ? 0 : int(int8_t(count));
  if (count < 0) count = 0;
  for (int i = 0; i < count; i++) {
    uint8_t* table = static_cast<uint8_t*>(
        Engine_Malloc(TRANSPARENCY_TABLE_SIZE, "1 tabla trans in load transparency tables"));
    if (!table) {
      pk_io_fclose(file);
      Engine_Fatal("Not enough memory for transparency tables");
    }
    // A short file leaves the rest of the table zero.
    pk_io_fread(table, 1, TRANSPARENCY_TABLE_SIZE, file);
    Transparency_Tables[i] = table;
    Transparency_Table_Count = i + 1;
  }
  pk_io_fclose(file);
  if (count >= 5) {
    Set_White_Light();
    Engine_Signal(100, 100);
  }
}

void Free_Transparency_Tables(void) {
  for (int i = 0; i < TRANSPARENCY_TABLE_MAX; i++) {
    if (Transparency_Tables[i]) Engine_Free(Transparency_Tables[i]);
    Transparency_Tables[i] = nullptr;
  }
  Transparency_Table_Count = 0;
}
