// Bitmap fonts: the module, code points, the character table and freeing.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/pk_mem.h"
#include "display/font_internal.h"

namespace {

// The last entry is the module's own: a text cut to the work buffer has a
// message too.
const char* const font_messages[] = {
    "Invalid font pointer",
    "Couldn't find the font file",
    "Invalid font file format",
    "Not enough free memory to load the font",
    "Couldn't load the font palette",
    "Some characters couldn't be loaded. The text might be displayed incorrectly",
    "A character is defined more than once in the font",
    "Couldn't reallocate the memory to load an animated character",
    "The size of the bitmap is smaller than the size of the character",
    "The string isn't UTF-8 compliant",
    "The text is longer than 255 characters and was cut",
};
static_assert(sizeof font_messages / sizeof font_messages[0] == PK_FONT_MSG_TEXT_CUT + 1);

constexpr int TEXT_BUFFER_SIZE = PK_FONT_TEXT_MAX + 1;

// Reports an invalid sequence of n bytes starting at lead.
void report_utf_8(const char* text, const unsigned char* lead, int n) {
  switch (n) {
    case 2: pk_error_set_text("In %s, %c is an invalid UTF-8 code", text, lead[0]); break;
    case 3: pk_error_set_text("In %s, %c%c%c is an invalid UTF-8 code", text, lead[0], lead[1], lead[2]); break;
    default:
      pk_error_set_text("In %s, %c%c%c%c is an invalid UTF-8 code", text, lead[0], lead[1], lead[2], lead[3]);
      break;
  }
  font_report(PK_FONT_MSG_UTF_8);
}

}  // namespace

FONT_MODULE font_module = {nullptr, -1, nullptr, 0, 0, nullptr, -1, 0};

bool font_reporting() {
  return (font_module.init && font_module.init->report_errors) || pk_error_debug;
}

void font_report(int code) { pk_error_report(font_module.init, font_module.id, code); }

void* font_alloc(size_t size, const char* label) {
  void* block = pk_mem_calloc(1, size);
  if (block && label && font_reporting()) pk_mem_name(block, label);
  return block;
}

int pk_font_init(const PK_ERROR_INIT* init) {
  if (font_module.text) return 0;
  font_module.init = init;
  font_module.id = pk_error_register("Font", font_messages);
  font_module.text = static_cast<char*>(pk_mem_malloc(TEXT_BUFFER_SIZE));
  if (!font_module.text) {
    font_report(PK_FONT_MSG_MEMORY);
    return 0;
  }
  font_module.text[0] = 0;
  font_module.load_count = -1;
  return 1;
}

void pk_font_deinit(void) {
  pk_mem_free(font_module.codes);
  pk_mem_free(font_module.text);
  font_module.codes = nullptr;
  font_module.capacity = font_module.count = 0;
  font_module.text = nullptr;
}

// ---------------------------------------------------------------------------
// Code points
// ---------------------------------------------------------------------------

int pk_font_utf_8_to_unicode(uint32_t** array, int* capacity, const char* text, int flags) {
  if (!array || !capacity || !text) return 0;
  const bool utf8 = flags & PK_FONT_UTF_8;
  size_t length = std::strlen(text);
  // No text gives more code points than it has bytes.
  if ((flags & PK_FONT_UTF_GROW) && static_cast<size_t>(*capacity) < length + 1) {
    if (length + 1 > 0x7FFFFFFF / sizeof(uint32_t)) {
      font_report(PK_FONT_MSG_MEMORY);
      return 0;
    }
    uint32_t* grown = static_cast<uint32_t*>(pk_mem_realloc(*array, (length + 1) * sizeof(uint32_t)));
    if (!grown) {
      font_report(PK_FONT_MSG_MEMORY);
      return 0;
    }
    *array = grown;
    *capacity = static_cast<int>(length + 1);
    if (font_reporting()) {
      char label[64];
      std::snprintf(label, sizeof label, "pk_font_utf_8_to_unicode buffer [%d]", *capacity);
      pk_mem_name(grown, label);
    }
  }
  if (!*array || *capacity <= 0) return 0;
  uint32_t* out = *array;
  const int room = *capacity - 1;
  int n = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p && n < room) {
    uint32_t c = *p;
    if (!utf8 || c < 0x80) {
      out[n++] = c;
      p++;
      continue;
    }
    int more;
    if ((c & 0xE0) == 0xC0) {
      more = 1;
      c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      c &= 0x07;
    } else {
      // A byte that starts no sequence stands for itself.
      out[n++] = c;
      p++;
      continue;
    }
    const unsigned char* lead = p++;
    bool bad = false;
    int k = 0;
    for (; k < more && *p; k++, p++) {
      if ((*p & 0xC0) != 0x80) bad = true;
      c = c << 6 | (*p & 0x3F);
    }
    if (k < more) {
      // The text ends inside the sequence.
      if (font_reporting()) report_utf_8(text, lead, more + 1);
      break;
    }
    if (bad && font_reporting()) report_utf_8(text, lead, more + 1);
    out[n++] = c;
  }
  out[n] = 0;
  return n;
}

int font_convert(const PK_FONT* font, const char* text) {
  int flags = PK_FONT_UTF_GROW | (font->version == 2 ? PK_FONT_UTF_8 : 0);
  font_module.count = pk_font_utf_8_to_unicode(&font_module.codes, &font_module.capacity, text, flags);
  return font_module.count;
}

// ---------------------------------------------------------------------------
// The character table
// ---------------------------------------------------------------------------

int pk_font_code_compare(const void* a, const void* b) {
  uint32_t x = static_cast<const PK_FONT_ENTRY*>(a)->code, y = static_cast<const PK_FONT_ENTRY*>(b)->code;
  return x < y ? -1 : x > y ? 1 : 0;
}

int pk_font_char_find(const PK_FONT* font, uint32_t code) {
  if (!font || !font->table || font->count <= 0) return 0;
  if (font_module.load_count >= 0 || font->count < 10) {
    for (int i = 0; i < font->count; i++)
      if (font->table[i].character && font->table[i].code == code) return i + 1;
  } else {
    PK_FONT_ENTRY key{code, 0, nullptr};
    const void* hit = std::bsearch(&key, font->table, static_cast<size_t>(font->count), sizeof(PK_FONT_ENTRY),
                                   pk_font_code_compare);
    if (hit) return static_cast<int>(static_cast<const PK_FONT_ENTRY*>(hit) - font->table) + 1;
  }
  return font_module.load_count < 0 ? font->default_index : 0;
}

PK_CHAR* pk_font_char_get(const PK_FONT* font, uint32_t code) {
  int index = pk_font_char_find(font, code);
  if (index < 1 || index > font->count) return nullptr;
  return font->table[index - 1].character;
}

int pk_font_char_frame_count(const PK_FONT* font, uint32_t code) {
  const PK_CHAR* c = pk_font_char_get(font, code);
  return c ? c->frame_count : 0;
}

PK_BITMAP* pk_font_char_frame_get(const PK_FONT* font, uint32_t code, int frame, PK_RECT* cell,
                                  PK_RECT* box_across, PK_RECT* box_down) {
  const PK_CHAR* c = pk_font_char_get(font, code);
  if (!c || c->frame_count == 0 || !c->frames) return nullptr;
  const PK_CHAR_DATA& d = c->frames[frame <= 0 ? 0 : (frame - 1) % c->frame_count];
  if (cell) *cell = d.cell;
  if (box_across) *box_across = d.box_across;
  if (box_down) *box_down = d.box_down;
  return d.bitmap;
}

// ---------------------------------------------------------------------------
// Freeing
// ---------------------------------------------------------------------------

void pk_font_char_free(PK_CHAR* character) {
  if (!character) return;
  for (int i = 0; i < character->frame_count; i++) {
    PK_CHAR_DATA& d = character->frames[i];
    if (d.owns_bitmap && d.bitmap) {
      pk_bit_free(d.bitmap);
      pk_mem_free(d.bitmap);
    }
  }
  pk_mem_free(character->frames);
  pk_mem_free(character);
}

int pk_font_free(PK_FONT* font) {
  if (!font) return 0;
  int loaded = font->cell_width != 0;
  pk_mem_free(font->name);
  pk_pal_free(font->palette);
  if (font->table)
    for (int i = 0; i < font->count; i++)
      if (font->table[i].owned) pk_font_char_free(font->table[i].character);
  pk_mem_free(font->table);
  std::memset(font, 0, sizeof *font);
  return loaded;
}
