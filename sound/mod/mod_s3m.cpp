// Module engine: S3M import. A file image is compiled into the engine's song
// format: header values and compatibility mode from the tracker version,
// the orders, instruments with 8-bit signed data, and per pattern one event
// track for each engine channel. In the ST3 versions S3M channels that share
// a channel setting become one engine channel. Every offset and length the
// file gives is checked against its size.
#include <cstdio>
#include <cstring>

#include "core/pk_io.h"
#include "sound/mod/mod_internal.h"

namespace {

constexpr uint32_t CHANNELS = 32;
constexpr uint32_t ROWS = 64;
constexpr uint32_t TITLE_SIZE = 115;
constexpr uint32_t INSTRUMENT_BYTES = 0x4C;  // through the sample name
constexpr uint8_t NOTE_NONE = 255, NOTE_CUT = 254;
constexpr uint8_t FG = MOD_PREFIX_FOREGROUND, ALL = MOD_PREFIX_ALL;

uint16_t read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The top byte is widened before its shift, since shifting it as an int could reach the sign bit.
uint32_t read32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }

// The defaults mean "nothing here" for each field, so a cell that is only partly filled needs no
// extra flags.
struct cell {
  uint8_t note = NOTE_NONE, instrument = 0, volume = 255, command = 255, info = 0;
};

// Working state of one import. The image is borrowed, and convert must fill the version, the
// counts and engine_channel before the methods run, as they find the file's tables through them. A
// method that returns false ends the whole import.
struct importer {
  const uint8_t* image;
  size_t size;
  int conversion;
  MOD_POOL* pool;
  uint16_t version;
  uint32_t order_count, instrument_count, pattern_count;
  bool st3;                              // a version below 0x1400
  uint8_t engine_channel[CHANNELS];      // per S3M channel; 255 = none
  cell* grid;                            // ROWS x CHANNELS of the pattern being compiled

  // The offset is tested first so that size - offset cannot wrap: with a size of 100, offset 90
  // and length 20 fail because only 10 bytes remain.
  bool inside(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }

  void header(MOD_SONG_HEADER* h) const;
  bool instrument(MOD_INSTRUMENT* inst, uint32_t j) const;
  bool read_pattern(uint32_t offset) const;
  bool write_track(MOD_TRACK_WRITER* w, uint32_t channel) const;
  bool pattern(MOD_SONG* song, uint32_t p) const;
};

void importer::header(MOD_SONG_HEADER* h) const {
  const uint16_t F = read16(image + 0x26);
  const uint16_t V = version;
  const uint8_t gv = image[0x30], is = image[0x31], mv = image[0x33];
  uint8_t it = image[0x32];
  // A tempo of 0 has no sub-tick length: the trackers' default stands in.
  if (!it) it = 125;
  h->song_volume = mv & 0x7F;
  h->mix_volume = 128;
  // File volumes run to 64 and the engine's to 128, so values are capped and then doubled, here
  // and for samples and cells.
  h->global_volume = uint8_t(2 * (gv > 64 ? 64 : gv));
  h->speed = uint16_t(6 * is);
  h->subtick_len = 600000000u / it;
  h->stereo_width = 128;
  h->restart_order = 0;
  h->header_channels = 31;
  // F = 0x08 with version 0x1320 gives 0x10 + 1 + 0 = 0x11. Bit 0 is inverted: it is set when the
  // file's bit is clear.
  h->play_flags = uint8_t((F & 8) * 2 + ((F & 1) ? 0 : 1) + ((F & 0x10) ? 0x40 : V >= 0x1400 ? 0x20 : 0));
  h->effect_flags = uint8_t((V < 0x1400 ? 0x13 : 0x11) + ((F & 0x40) ? 0 : 8));
  if (V == 0x1300) h->effect_flags &= uint8_t(~8);
  const int mode = V < 0x1310 ? 1 : V < 0x1400 ? 2 : 3;
  // Bit 0 is the top bit of mv, and the mode from the version sits at bit 5. Version 0x1320 with
  // mv = 0xB0 and conversion 0 gives 1 + 0x0C + 0x40 = 0x4D.
  h->mode_flags = uint8_t((mv >> 7) + (V < 0x1400 ? (conversion == 1 ? 0x04 : 0x0C) : 0x14) + (mode << 5));
  h->offset_mode = conversion == 0 ? 2 : 1;
  // This header flag goes before the version: its narrower limits apply to newer files too.
  if (F & 0x10) {
    h->freq_min = 1068288;
    h->freq_max = 8088576;
  } else if (V >= 0x1400) {
    h->freq_min = 0;
    h->freq_max = 0xFFFFFFFF;
  } else if (conversion == 0) {
    h->freq_min = 111360;
    h->freq_max = 0x369CF00;
  } else {
    h->freq_min = 110848;
    h->freq_max = 0x369D600;
  }
  h->memory_table = mod_memory_table(mode);

  const uint8_t* settings = image + 0x40;
  for (uint32_t c = 0; c < CHANNELS; c++) {
    h->channel_volumes[c] = 128;
    if (st3) {
      h->channel_flags[c] = 16;
      // Default pans by engine channel: the first eight left, the next eight right, the rest in
      // the centre at 64. Conversion 0 uses the full 0 and 128.
      h->channel_pans[c] = c < 8 ? (conversion ? 24 : 0) : c < 16 ? (conversion ? 96 : 128) : 64;
    } else {
      h->channel_flags[c] = (settings[c] & 0x80) ? 48 : 16;
      h->channel_pans[c] = 64;
    }
  }
  if (V > 0x131F) {
    // The pans follow the orders and both parapointer tables. They are stored per S3M channel and
    // mapped through engine_channel, so when several share one engine channel the last marked
    // entry wins. A nibble of 8 gives 64.
    const uint8_t* pans = image + 0x60 + order_count + 2 * instrument_count + 2 * pattern_count;
    for (uint32_t c = 0; c < CHANNELS; c++)
      if ((pans[c] & 0x20) && engine_channel[c] < CHANNELS) h->channel_pans[engine_channel[c]] = uint8_t((pans[c] & 15) * 8);
  }
  const uint8_t* orders = image + 0x60;
  for (uint32_t o = 0; o < order_count; o++)
    h->orders[o] = orders[o] == 254 ? MOD_ORDER_SKIP : orders[o] == 255 ? MOD_ORDER_END : orders[o];
}

bool importer::instrument(MOD_INSTRUMENT* inst, uint32_t j) const {
  const uint32_t offset = uint32_t(read16(image + 0x60 + order_count + 2 * j)) * 16;
  // Defaults come first because the early returns below keep the record as it stands: present in
  // the table, but without a sample.
  inst->number = MOD_NO_SAMPLE;
  inst->default_volume = 128;
  inst->c2spd = 8363;
  inst->inst_volume = 128;
  // Parapointer 0 is no instrument (offset 0 is the file's own header).
  if (!offset) return true;
  if (!inside(offset, INSTRUMENT_BYTES)) return false;
  const uint8_t* s = image + offset;
  // Names are copied before the type is tested, so entries that are not samples keep their text.
  std::memcpy(inst->file_name, s + 1, sizeof inst->file_name);
  std::memcpy(inst->name, s + 0x30, sizeof inst->name);
  if (s[0] != 1) return true;
  inst->number = uint16_t(j);
  inst->length = read32(s + 0x10);
  inst->loop_start = read32(s + 0x14);
  inst->loop_end = read32(s + 0x18);
  const uint32_t c2spd = read32(s + 0x20);
  inst->c2spd = c2spd ? c2spd : 8363;
  inst->default_volume = uint8_t(2 * (s[0x1C] > 64 ? 64 : s[0x1C]));
  inst->inst_volume = 128;
  bool looping = s[0x1F] & 1;
  // A loop must lie inside the sample and hold at least one sample.
  if (looping) {
    if (inst->loop_end > inst->length) inst->loop_end = inst->length;
    if (inst->loop_end <= inst->loop_start) looping = false;
  }
  inst->flags = looping ? 0x84 : 0x80;
  if (!inst->length) return true;
  const bool wide = s[0x1F] & 4;
  // A 24-bit paragraph number with its high byte stored apart: high 1 and low 0x0020 make 0x10020,
  // which is offset 0x100200.
  const uint64_t data_offset = ((uint64_t(s[0x0D]) << 16) | read16(s + 0x0E)) * 16;
  const uint64_t bytes = uint64_t(inst->length) * (wide ? 2 : 1);
  // Checking before allocating also bounds the allocation, as the length can then be no larger
  // than the file.
  if (!inside(data_offset, bytes)) return false;
  auto* data = static_cast<int8_t*>(mod_pool_alloc(pool, inst->length, 1, 1));
  if (!data) return false;
  // 16-bit samples are stored low byte first; starting one byte in and stepping by two keeps just
  // the high bytes.
  const uint8_t* from = image + data_offset + (wide ? 1 : 0);
  // Format 2 holds unsigned data: taking off 128 turns 0x80 into 0 and 0xFF into 127.
  const uint8_t bias = read16(image + 0x2A) == 2 ? 128 : 0;
  for (uint32_t k = 0; k < inst->length; k++, from += wide ? 2 : 1) data[k] = int8_t(uint8_t(*from - bias));
  inst->data = data;
  return true;
}

// Reads 64 packed rows into the grid; false when they run past the file.
bool importer::read_pattern(uint32_t offset) const {
  // The grid is shared by all patterns, so what the last one left has to be cleared.
  for (uint32_t i = 0; i < ROWS * CHANNELS; i++) grid[i] = cell{};
  if (!offset) return true;  // parapointer 0: an empty pattern
  // Steps over the two bytes ahead of the packed rows. Their value is not used; 64 row ends or the
  // end of the file stop the reading.
  size_t at = size_t(offset) + 2;
  auto next = [&](uint8_t& b) {
    if (at >= size) return false;
    b = image[at++];
    return true;
  };
  for (uint32_t row = 0; row < ROWS; row++)
    for (;;) {
      // A zero byte ends the row. Otherwise the low five bits are the channel and the top three
      // say what follows: 0x63 is channel 3 with note, instrument and volume, three more bytes.
      uint8_t w;
      if (!next(w)) return false;
      if (!w) break;
      cell c;
      if ((w & 0x20) && !(next(c.note) && next(c.instrument))) return false;
      if ((w & 0x40) && !next(c.volume)) return false;
      if ((w & 0x80) && !(next(c.command) && next(c.info))) return false;
      // The whole cell is replaced, so if a row names a channel twice the later entry counts.
      grid[row * CHANNELS + (w & 31)] = c;
    }
  return true;
}

// One engine channel's events of the grid, row by row.
bool importer::write_track(MOD_TRACK_WRITER* w, uint32_t channel) const {
  for (uint32_t row = 0; row < ROWS; row++) {
    cell cells[CHANNELS];
    uint32_t n = 0;
    for (uint32_t c = 0; c < CHANNELS; c++)
      if (engine_channel[c] == channel) cells[n++] = grid[row * CHANNELS + c];
    if (!n) continue;
    // Cells before a note delay lose their notes to it.
    bool delayed = false;
    // Runs from the last cell down, so the delay cell keeps its own note and only those before it
    // are stripped. Their volumes and commands stay.
    for (uint32_t k = n; k-- > 0;) {
      if (delayed) {
        cells[k].note = NOTE_NONE;
        cells[k].instrument = 0;
      }
      if (cells[k].command == 19 && (cells[k].info & 0xF0) == 0xD0) delayed = true;
    }
    bool fail = false;
    auto put = [&](uint8_t prefix, uint8_t op, uint8_t note, uint8_t rows, uint32_t param, uint32_t count) {
      // Failures are gathered and looked at once per row, which lets the calls below go unchecked.
      fail |= mod_track_put(w, row, prefix, op, note, rows, param, count) != 0;
    };
    for (uint32_t k = n; k-- > 0;)
      if (cells[k].command == 19) {
        // Goes out ahead of the row's notes. The last cell with command 19 supplies the value.
        put(FG, MOD_OP_NOTE_DELAY, 0, 1, cells[k].info, cells[k].info ? 1 : 0);
        break;
      }
    auto note_of = [](const cell& c) -> int {
      if (c.note >= NOTE_CUT) return -1;
      // Octave in the high nibble, semitone in the low: 0x45 gives 4 * 12 + 5 + 12 = 65. 0x97
      // gives 127, the highest that fits; 0xA0 would give 132 and is dropped.
      const int note = (c.note >> 4) * 12 + (c.note & 15) + 12;
      // Notes that do not fit the stream's 7 bits are no notes.
      return note < 128 ? note : -1;
    };
    auto volume_of = [](const cell& c) { return uint32_t(2 * (c.volume > 64 ? 64 : c.volume)); };
    for (uint32_t k = 0; k < n; k++) {
      const cell& c = cells[k];
      // A note beside G or L is the target of a slide and must not start a voice; the effect loop
      // below handles these cells.
      if (c.command == 7 || c.command == 12) continue;
      const int note = note_of(c);
      const bool has_instrument = c.instrument != 0, has_volume = c.volume != 255;
      // Without an instrument or volume these values are meaningless (0 - 1 wraps, 255 is capped
      // to 128), so they are used only behind the has_ tests.
      const uint32_t i = c.instrument - 1u, v = volume_of(c);
      if (note >= 0) {
        if (has_instrument && has_volume) put(ALL, MOD_OP_NOTE_ON, uint8_t(note), 0, i | v << 8, 2);
        else if (has_instrument) put(ALL, MOD_OP_NOTE_ON, uint8_t(note), 0, i, 1);
        else put(ALL, MOD_OP_NOTE_ON, uint8_t(note), 0, 0, 0);
        // The note-on parameter begins with the instrument, so a volume without one needs an event
        // of its own after the note.
        if (has_volume && !has_instrument) put(FG, MOD_OP_VOLUME, 0, 0, v, 1);
        continue;
      }
      if (c.note == NOTE_CUT) put(FG, MOD_OP_NOTE_OFF, 0, 0, 0, 0);
      if (has_instrument) put(FG, MOD_OP_INSTRUMENT, 0, 0, i, 1);
      if (has_volume) put(FG, MOD_OP_VOLUME, 0, 0, v, 1);
    }
    // A row has room for one effect per engine channel: the last cell with a command from 1 to 26
    // wins, and the loop stops there.
    for (uint32_t k = n; k-- > 0;) {
      const cell& c = cells[k];
      if (c.command < 1 || c.command > 26) continue;
      if (c.command == 7 || c.command == 12) {
        const uint8_t op = c.command == 7 ? mod_effect_op('G') : mod_effect_op('L');
        const int note = note_of(c);
        // The target is stored one higher so that 0 can mean none. Info 0x08, note 0x45 (65) and
        // instrument 3 pack to 0x034208.
        const uint32_t target = note >= 0 ? uint32_t(note + 1) : 0;
        if (c.instrument) put(FG, op, 0, 1, c.info | target << 8 | uint32_t(c.instrument) << 16, 4);
        else if (note >= 0) put(FG, op, 0, 1, c.info | target << 8, 2);
        else put(FG, op, 0, 1, c.info, c.info ? 1 : 0);
        if (c.note == NOTE_CUT) put(FG, MOD_OP_NOTE_OFF, 0, 0, 0, 0);
        if (c.volume != 255) put(FG, MOD_OP_VOLUME, 0, 0, volume_of(c), 1);
      } else {
        uint32_t info = c.info;
        // The newer versions' X spans 0-255 for 0-128 of pan; the engine halves it.
        if (c.command == 24 && version >= 0x1400) info *= 2;
        // Commands 1 to 26 become operations 33 to 58. The parameter takes as few bytes as it
        // needs; only a doubled X gets past 255, such as 200, which becomes 400 and takes two.
        put(FG, uint8_t(c.command + 32), 0, 1, info, info > 255 ? 2 : info ? 1 : 0);
      }
      break;
    }
    if (fail) return false;
  }
  return true;
}

bool importer::pattern(MOD_SONG* song, uint32_t p) const {
  const uint32_t offset = uint32_t(read16(image + 0x60 + order_count + 2 * instrument_count + 2 * p)) * 16;
  if (offset && !inside(offset, 2)) return false;
  if (!read_pattern(offset)) return false;
  // In ST3 files a channel setting of 31 means none, which leaves engine channels 0 to 30.
  const uint32_t engine_channels = st3 ? 31 : 32;
  uint32_t lengths[CHANNELS] = {};
  uint32_t total = 0;
  for (uint32_t c = 0; c < engine_channels; c++) {
    MOD_TRACK_WRITER w;
    // The first pass writes to no buffer and only measures. The second must put out exactly the
    // same events, as each track has just its measured length in the shared block.
    mod_track_writer_init(&w, nullptr);
    if (!write_track(&w, c)) return false;
    lengths[c] = w.length;
    total += w.length;
  }
  uint8_t* block = nullptr;
  if (total && !(block = static_cast<uint8_t*>(mod_pool_alloc(pool, total, 1, 1)))) return false;
  uint32_t at = 0;
  for (uint32_t c = 0; c < CHANNELS; c++) {
    MOD_TRACK* t = mod_song_track(song, CHANNELS * p + c);
    // All 32 tracks get their pattern and channel numbers, including those without events.
    t->pattern = uint16_t(p);
    t->channel = uint8_t(c);
    if (c >= engine_channels || !block) continue;
    t->events = block + at;
    t->length = lengths[c];
    MOD_TRACK_WRITER w;
    mod_track_writer_init(&w, block + at);
    write_track(&w, c);
    at += lengths[c];
  }
  return true;
}

MOD_SONG* convert(importer& in) {
  const uint8_t* image = in.image;
  // The fixed header has to be present before the counts are read from it.
  if (!in.inside(0, 0x60)) return nullptr;
  in.order_count = read16(image + 0x20);
  in.instrument_count = read16(image + 0x22);
  in.pattern_count = read16(image + 0x24);
  in.version = read16(image + 0x28);
  in.st3 = in.version < 0x1400;
  // Orders, both parapointer tables and the channel pans.
  if (!in.inside(0x60, uint64_t(in.order_count) + 2ull * in.instrument_count + 2ull * in.pattern_count + CHANNELS))
    return nullptr;
  for (uint32_t c = 0; c < CHANNELS; c++) {
    const uint8_t setting = image[0x40 + c];
    // Bit 7 or a value of 31 leaves the channel out of the song. The rest share by their low five
    // bits, so 0x03 and 0x23 both land on engine channel 3.
    if (in.st3) in.engine_channel[c] = (setting & 0x80) || (setting & 31) == 31 ? 255 : setting & 31;
    else in.engine_channel[c] = uint8_t(c);
  }

  const MOD_SONG_SIZES sizes{in.instrument_count, CHANNELS * in.pattern_count, uint16_t(in.order_count), CHANNELS,
                             TITLE_SIZE};
  MOD_SONG* song = mod_song_alloc(in.pool, &sizes, 1);
  if (!song) return nullptr;
  // The title: the 28-byte name, ended whatever the file holds.
  std::memcpy(song->title, image, 28);
  song->title[28] = 0;
  in.header(song->header);
  for (uint32_t j = 0; j < in.instrument_count; j++)
    if (!in.instrument(mod_song_instrument(song, j), j)) return nullptr;
  in.grid = static_cast<cell*>(mod_pool_alloc(in.pool, sizeof(cell) * ROWS * CHANNELS, alignof(cell), 1));
  if (!in.grid) return nullptr;
  for (uint32_t p = 0; p < in.pattern_count; p++)
    if (!in.pattern(song, p)) return nullptr;
  // Given back before the commit, so the work grid does not stay with the finished song. On the
  // null returns above, the caller's release of pending memory covers it.
  mod_pool_release(in.pool, in.grid);
  return song;
}

}  // namespace

MOD_SONG* mod_convert_s3m(const uint8_t* image, size_t size, int conversion_mode, MOD_POOL* pool) {
  if (!image || !pool) return nullptr;
  importer in{};
  in.image = image;
  in.size = size;
  in.conversion = conversion_mode;
  in.pool = pool;
  MOD_SONG* song = convert(in);
  // A failed import can leave a half-built song; releasing what is pending removes all of it. The
  // caller should have no pending allocations of its own in this pool, as they would be released
  // or committed along with the song.
  if (!song) {
    mod_pool_release_pending(pool);
    return nullptr;
  }
  mod_pool_commit(pool);
  return song;
}

MOD_SONG* mod_load_s3m(const char* path, int conversion_mode, MOD_POOL* pool) {
  PK_IO_FILE* file = pk_io_fopen(path, "rb");
  if (!file) return nullptr;
  MOD_SONG* song = nullptr;
  // Starts at -1 so that a failed seek, a failed tell and an empty file all miss the size test and
  // return null.
  long size = -1;
  if (pk_io_fseek(file, 0, SEEK_END) == 0) size = pk_io_ftell(file);
  if (size > 0 && pk_io_fseek(file, 0, SEEK_SET) == 0) {
    auto* image = static_cast<uint8_t*>(mod_pool_alloc(pool, size_t(size), 1, 0));
    if (image) {
      if (pk_io_fread(image, 1, size_t(size), file) == size_t(size))
        song = mod_convert_s3m(image, size_t(size), conversion_mode, pool);
      // Released on success as well: titles, names, sample data and events were all copied, and
      // the song keeps no pointer into the image.
      mod_pool_release(pool, image);
    }
  }
  pk_io_fclose(file);
  return song;
}
