// The sprite font, the play-sound entry, the empty hooks, and the 8-bit PCX
// loader and tile-buffer copy of the software tile buffer.
#include <cstdlib>
#include <cstring>

#include "core/pk_io.h"
#include "game/game.h"
#include "render3d/engine.h"

namespace {

// Added to a glyph number to give its sprite number.
constexpr int FONT_FIRST_SPRITE = 170;
// The entry of a character without a glyph; with the sprite offset it becomes 236.
constexpr int GLYPH_BLANK = 66;
constexpr int PCX_HEADER_BYTES = 128;

// Gives the characters consecutive glyph numbers, so their order in the string matters: "#$%&'()"
// from 70 ends at 76, and the next set starts at 77.
void set_glyphs(const char* characters, int first) {
  for (const char* c = characters; *c; c++) Sprite_Font_Table[(unsigned char)*c] = int16_t(first++);
}

// Reads a signed 16-bit number stored low byte first: bytes 0x3F 0x01 give 319.
int header16(const uint8_t* h, int at) { return int16_t(uint16_t(h[at] | (h[at + 1] << 8))); }

}  // namespace

// Works in glyph numbers until the last loop turns them into sprite numbers, so 'A' goes from 30
// to 200. A new glyph must be set before that loop. Refilling the table first makes a repeated
// call give the same result.
void Init_Sprite_Font(void) {
  for (int16_t& entry : Sprite_Font_Table) entry = GLYPH_BLANK;
  for (int i = 0; i < 26; i++) {
    Sprite_Font_Table['A' + i] = int16_t(30 + i);
    Sprite_Font_Table['a' + i] = int16_t(30 + i);
  }
  for (int i = 0; i < 10; i++) Sprite_Font_Table['0' + i] = int16_t(56 + i);
  Sprite_Font_Table[(unsigned char)'-'] = 67;
  Sprite_Font_Table[255] = 68;
  Sprite_Font_Table[(unsigned char)'!'] = 69;
  set_glyphs("#$%&'()", 70);
  set_glyphs("@*\\:,=.+?\";/", 77);
  // Latin-1 C cedilla, O and A tilde, E, I, U and A acute.
  const unsigned char accented[] = {199, 213, 195, 201, 205, 218, 193};
  for (int i = 0; i < 7; i++) Sprite_Font_Table[accented[i]] = int16_t(89 + i);
  for (int16_t& entry : Sprite_Font_Table) entry = int16_t(entry + FONT_FIRST_SPRITE);
}

void Engine_Play_Sound(int sample) { Play_Sample(sample); }

void Set_Video_Mode(int) {}
void Engine_Startup_Hook(void) {}
void Engine_Shutdown_Hook(void) {}

// Expands PCX run-length data into one line of count bytes, adding added to each pixel modulo 256.
// A run longer than the line is cut at count and its remainder dropped.
void Decode_Pcx_Line(uint8_t* destination, PK_IO_FILE* file, int count, int added) {
  int done = 0;
  while (done < count) {
    int c = pk_io_fgetc(file);
    if (c < 0) break;  // a short file leaves the rest of the line as it was
    int run = 1, value = c;
    // From 0xC0 up the low six bits are a run length and the next byte is the pixel: 0xC5 0x07
    // writes five sevens. A length of zero consumes its pixel byte and writes nothing.
    if (c >= 0xC0) {
      run = c - 0xC0;
      value = pk_io_fgetc(file);
      if (value < 0) break;
    }
    for (; run > 0 && done < count; run--) destination[done++] = uint8_t(value + added);
  }
}

void Load_Pcx_File(const char* name, int, int first_colour, int destination_colour, PCX_RECORD* out) {
  PK_IO_FILE* file = pk_io_fopen(name, "rb");
  if (!file) {
    Engine_Error("Cant open the file %s\n", name);
    std::exit(1);
  }
  uint8_t header[PCX_HEADER_BYTES];
  size_t got = pk_io_fread(header, 1, sizeof header, file);
  // The header holds inclusive corners, hence the + 1: 0 to 319 is 320 pixels.
  int width = header16(header, 8) - header16(header, 4) + 1;
  int height = header16(header, 10) - header16(header, 6) + 1;
  int line_bytes = header16(header, 66);
  // The header decides every size below: a picture it cannot describe ends here.
  if (got != sizeof header || width <= 0 || height <= 0 || line_bytes < width) {
    pk_io_fclose(file);
    Engine_Error("Wrong header in the file %s\n", name);
    std::exit(1);
  }
  out->width = width;
  out->height = height;
  // The pixels pass to the caller through out; the line buffer is freed here.
  out->pixels = static_cast<uint8_t*>(Engine_Malloc(size_t(width) * size_t(height), "pcx data in load pcx file"));
  if (!out->pixels) {
    pk_io_fclose(file);
    Engine_Error("Not enough memory for loading the file %s\n", name);
    std::exit(1);
  }
  uint8_t* line = static_cast<uint8_t*>(Engine_Malloc(size_t(line_bytes), "buffer in cargar pcx"));
  if (!line) {
    pk_io_fclose(file);
    Engine_Fatal("Not enough memory for buffer_aux");
  }
  // Moves the picture's colours within the palette: from 0 to 64, pixel 5 becomes 69.
  int added = destination_colour - first_colour;
  for (int row = 0; row < height; row++) {
    // Decodes the padding bytes too, so that the next row starts at the right place in the file;
    // the copy then drops them.
    Decode_Pcx_Line(line, file, line_bytes, added);
    std::memcpy(out->pixels + size_t(row) * size_t(width), line, size_t(width));
  }
  Engine_Free(line);
  pk_io_fclose(file);
}

// Copies a picture into a buffer whose rows are 256 bytes apart, cut to the limits. Returns 1 if a
// copied pixel was 0, otherwise 0, also when nothing was copied.
int Copy_To_Tile_Buffer(int rows, int row_length, const uint8_t* source, uint8_t* buffer, size_t buffer_size,
                        int offset, int width_limit, int row_limit) {
  int count = rows < row_limit ? rows : row_limit;
  int width = row_length < width_limit ? row_length : width_limit;
  if (offset < 0 || width <= 0) return 0;
  int zero = 0;
  for (int i = 0; i < count; i++) {
    size_t at = size_t(offset) + size_t(i) * 256;
    // Stops at the first row that would run past the buffer; the rows before it stay copied.
    if (at + size_t(width) > buffer_size) break;
    // The source steps by its full row_length even when width_limit narrows the copy.
    const uint8_t* from = source + size_t(i) * size_t(row_length);
    for (int j = 0; j < width; j++) {
      buffer[at + j] = from[j];
      if (from[j] == 0) zero = 1;
    }
  }
  return zero;
}
