// FLI and FLC animations: the whole file in memory, one frame chunk decoded
// per frame into the frame buffer (deltas apply to the previous frame).
//
// Every count of the file is checked before use: a chunk stays inside the
// data and its frame chunk, every write inside its line and the frame. A
// sub-chunk that would run past its data ends that frame's decoding.
#include <cstring>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/anim_internal.h"

namespace {

constexpr uint32_t HEADER_SIZE = 128;
constexpr uint16_t MAGIC_FLI = 0xAF11;
constexpr uint16_t MAGIC_FLC = 0xAF12;
constexpr uint16_t CHUNK_PREFIX = 0xF100;
constexpr uint16_t CHUNK_FRAME = 0xF1FA;
constexpr uint32_t CHUNK_HEADER = 6;
constexpr uint32_t FRAME_HEADER = 16;
constexpr int MAX_SIDE = 32767;  // the bitmap record's 16-bit sides

enum SubChunk {
  COLOR_256 = 4,
  DELTA_FLC = 7,  // word delta
  COLOR_64 = 11,
  DELTA_FLI = 12,  // byte delta
  BLACK = 13,
  BYTE_RUN = 15,
  COPY = 16,
};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Bytes of one sub-chunk; a read past its end fails and stays failed.
struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool ok = true;

  bool has(size_t n) {
    if (ok && static_cast<size_t>(end - p) >= n) return true;
    ok = false;
    return false;
  }
  int u8() { return has(1) ? *p++ : 0; }
  int s8() { return has(1) ? static_cast<int8_t>(*p++) : 0; }
  int u16() {
    if (!has(2)) return 0;
    int v = le16(p);
    p += 2;
    return v;
  }
};

// The frame being drawn into.
struct Frame {
  uint8_t* pixels;
  int width, height;
  uint8_t* row(int y) const { return pixels + static_cast<size_t>(y) * width; }
};

// Writes n literal bytes from the reader at column x of a line, dropping what
// falls outside it.
bool put_literal(Reader& r, uint8_t* row, int width, int x, int n) {
  if (!r.has(static_cast<size_t>(n))) return false;
  for (int i = 0; i < n; i++, x++)
    if (x >= 0 && x < width) row[x] = r.p[i];
  r.p += n;
  return true;
}

void put_run(uint8_t* row, int width, int x, int n, uint8_t value) {
  for (int i = 0; i < n; i++, x++)
    if (x >= 0 && x < width) row[x] = value;
}

// Palette packets: skip count, copy count (0 means 256), that many R, G, B.
void pk_anim_color(PK_ANIM* anim, Reader r, int shift) {
  uint8_t* entries = anim->frame.palette->entries;
  int packets = r.u16();
  int index = 0;
  for (int k = 0; k < packets && r.ok && index < 256; k++) {
    index += r.u8();
    int count = r.u8();
    if (count == 0) count = 256;
    for (int i = 0; i < count && index < 256; i++, index++) {
      if (!r.has(3)) break;
      for (int c = 0; c < 3; c++) entries[index * 3 + c] = static_cast<uint8_t>(r.p[c] << shift);
      r.p += 3;
    }
  }
  anim->palette_changed = 1;
}

void pk_anim_color_256(PK_ANIM* anim, Reader r) { pk_anim_color(anim, r, 0); }
void pk_anim_color_64(PK_ANIM* anim, Reader r) { pk_anim_color(anim, r, 2); }

// Whole frame run-length coded, line by line.
void pk_anim_byte_run(const Frame& f, Reader r) {
  for (int y = 0; y < f.height && r.ok; y++) {
    uint8_t* row = f.row(y);
    int packets = r.u8();
    int x = 0;
    for (int k = 0; k < packets && r.ok; k++) {
      int n = r.s8();
      if (n < 0) {
        if (!put_literal(r, row, f.width, x, -n)) return;
        x -= n;
      } else {
        int value = r.u8();
        if (n > 0 && r.ok) put_run(row, f.width, x, n, static_cast<uint8_t>(value));
        x += n;
      }
    }
  }
}

// Line-oriented delta in bytes.
void pk_anim_byte_delta(const Frame& f, Reader r) {
  int y = r.u16();
  int lines = r.u16();
  for (int l = 0; l < lines && r.ok && y < f.height; l++, y++) {
    uint8_t* row = f.row(y);
    int packets = r.u8();
    int x = 0;
    for (int k = 0; k < packets && r.ok; k++) {
      x += r.u8();
      int n = r.s8();
      if (n > 0) {
        if (!put_literal(r, row, f.width, x, n)) return;
        x += n;
      } else if (n < 0) {
        int value = r.u8();
        if (r.ok) put_run(row, f.width, x, -n, static_cast<uint8_t>(value));
        x -= n;
      }
    }
  }
}

// Line-oriented delta in pixel pairs; a pair that overhangs the line keeps
// only its first pixel.
void pk_anim_word_delta(const Frame& f, Reader r) {
  int lines = r.u16();
  int y = 0;
  for (int l = 0; l < lines && r.ok; l++, y++) {
    int word;
    for (;;) {
      word = r.u16();
      if (!r.ok) return;
      if (word >= 0xC000) {
        y += 0x10000 - word;
      } else if (word >= 0x8000) {
        if (y < f.height) f.row(y)[f.width - 1] = static_cast<uint8_t>(word);
      } else if (word < 0x4000) {
        break;
      }
      if (y >= f.height) return;
    }
    if (y >= f.height) return;
    uint8_t* row = f.row(y);
    int x = 0;
    for (int k = 0; k < word && r.ok; k++) {
      x += r.u8();
      int n = r.s8();
      if (n > 0) {
        if (!put_literal(r, row, f.width, x, 2 * n)) return;
        x += 2 * n;
      } else if (n < 0) {
        if (!r.has(2)) return;
        const uint8_t pair[2] = {r.p[0], r.p[1]};
        r.p += 2;
        for (int i = 0; i < -n; i++, x += 2) {
          if (x >= 0 && x < f.width) row[x] = pair[0];
          if (x + 1 >= 0 && x + 1 < f.width) row[x + 1] = pair[1];
        }
      }
    }
  }
}

void pk_anim_black(const Frame& f) { std::memset(f.pixels, 0, static_cast<size_t>(f.width) * f.height); }

void pk_anim_copy(const Frame& f, Reader r) {
  size_t n = static_cast<size_t>(f.width) * f.height;
  size_t have = static_cast<size_t>(r.end - r.p);
  std::memcpy(f.pixels, r.p, have < n ? have : n);
}

// Reads a chunk header at pos: false when it does not fit in the data or its
// size cannot be a chunk (which ends the animation's chunks).
bool chunk_at(const PK_ANIM* anim, uint32_t pos, uint32_t* size, uint16_t* type) {
  if (pos > anim->data_size || anim->data_size - pos < CHUNK_HEADER) return false;
  *size = le32(anim->data + pos);
  *type = le16(anim->data + pos + 4);
  return *size >= CHUNK_HEADER;
}

// The sub-chunks of the frame chunk at pos, inside its size and the data.
void decode_frame(PK_ANIM* anim, uint32_t pos, uint32_t size) {
  uint32_t end = anim->data_size - pos < size ? anim->data_size : pos + size;
  if (end - pos < FRAME_HEADER) return;
  int count = le16(anim->data + pos + 6);
  const Frame f{anim->frame.pixels, anim->frame.width, anim->frame.height};
  uint32_t p = pos + FRAME_HEADER;
  for (int i = 0; i < count; i++) {
    if (end - p < CHUNK_HEADER) return;
    uint32_t sub_size = le32(anim->data + p);
    uint16_t type = le16(anim->data + p + 4);
    if (sub_size < CHUNK_HEADER || sub_size > end - p) return;
    Reader r{anim->data + p + CHUNK_HEADER, anim->data + p + sub_size};
    switch (type) {
      case COLOR_256: pk_anim_color_256(anim, r); break;
      case DELTA_FLC: pk_anim_word_delta(f, r); break;
      case COLOR_64: pk_anim_color_64(anim, r); break;
      case DELTA_FLI: pk_anim_byte_delta(f, r); break;
      case BLACK: pk_anim_black(f); break;
      case BYTE_RUN: pk_anim_byte_run(f, r); break;
      case COPY: pk_anim_copy(f, r); break;
      default: break;
    }
    p += sub_size;
  }
}

}  // namespace

int pk_anim_flc_open(PK_ANIM* anim, const char* name) {
  PK_IO_FILE* file = pk_io_fopen(name, "rb");
  if (!file) return 0;
  long size = -1;
  if (pk_io_fseek(file, 0, SEEK_END) == 0) size = pk_io_ftell(file);
  pk_io_fseek(file, 0, SEEK_SET);
  uint8_t header[HEADER_SIZE];
  if (size < static_cast<long>(HEADER_SIZE) || pk_io_fread(header, 1, HEADER_SIZE, file) != HEADER_SIZE) {
    pk_io_fclose(file);
    return 0;
  }
  uint16_t magic = le16(header + 4);
  int width = le16(header + 8), height = le16(header + 10);
  if ((magic != MAGIC_FLI && magic != MAGIC_FLC) || width == 0 || height == 0 || width > MAX_SIDE ||
      height > MAX_SIDE) {
    pk_io_fclose(file);
    return 0;
  }
  anim->kind = magic == MAGIC_FLI ? PK_ANIM_FLI : PK_ANIM_FLC;
  anim->frame_count = le16(header + 6);
  anim->frame.width = static_cast<int16_t>(width);
  anim->frame.height = static_cast<int16_t>(height);
  anim->frame.bpp = 8;
  anim->bits_per_pixel = 8;
  anim->frame_size = static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  uint32_t speed = le16(header + 16);
  if (speed == 0) speed = 1;
  anim->delay = anim->kind == PK_ANIM_FLI ? speed * 1000 / 70 : speed;

  uint32_t rest = static_cast<uint32_t>(size) - HEADER_SIZE;
  anim->frame.pixels = static_cast<uint8_t*>(pk_mem_calloc(anim->frame_size, 1));
  anim->frame.palette = pk_pal_alloc(nullptr, 256, PK_PALETTE_RGB);
  anim->data = static_cast<uint8_t*>(pk_mem_malloc(rest ? rest : 1));
  anim->name = anim_copy_name(name);
  if (!anim->frame.pixels || !anim->frame.palette || !anim->data || !anim->name) {
    pk_anim_flc_close(anim);
    pk_io_fclose(file);
    std::memset(anim, 0, sizeof *anim);
    return 0;
  }
  anim->data_size = rest ? static_cast<uint32_t>(pk_io_fread(anim->data, 1, rest, file)) : 0;
  anim->rewind_pos = anim->chunk_pos = anim->first_frame_pos = 0;
  pk_io_fclose(file);
  return 1;
}

int pk_anim_flc_next_frame(PK_ANIM* anim, int force) {
  uint32_t now = anim_tick();
  if (!force && anim->frame_number > 0 && now - anim->tick < anim->delay) return -1;
  int number = anim->frame_number + 1;
  if (number > anim->frame_count) {
    number = 1;
    anim->chunk_pos = anim->first_frame_pos;
  }
  anim->frame_number = static_cast<uint16_t>(number);
  anim->tick = now;

  uint32_t pos = anim->chunk_pos, size;
  uint16_t type;
  if (chunk_at(anim, pos, &size, &type) && type == CHUNK_PREFIX) {
    pos = anim->data_size - pos < size ? anim->data_size : pos + size;
    if (!chunk_at(anim, pos, &size, &type)) size = 0;
  } else if (!chunk_at(anim, pos, &size, &type)) {
    size = 0;
  }
  if (size == 0) {
    // Past the last chunk, or a chunk that cannot be one: nothing more until
    // the animation loops.
    anim->chunk_pos = anim->data_size;
    return 0;
  }
  int result = 0;
  if (type == CHUNK_FRAME) {
    decode_frame(anim, pos, size);
    result = 1;
  }
  anim->chunk_pos = anim->data_size - pos < size ? anim->data_size : pos + size;
  return result;
}

void pk_anim_flc_close(PK_ANIM* anim) {
  pk_mem_free(anim->name);
  pk_mem_free(anim->frame.pixels);
  pk_pal_free(anim->frame.palette);
  pk_mem_free(anim->data);
}
