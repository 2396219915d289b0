// The bit stream: frame search and header, CRC, side information, the
// main-data reservoir, scale factors and the Huffman-coded spectrum, and the
// first half of a frame's decoding.
#include <cstring>

#include "sound/mp3/mp3_internal.h"

// ---- bit window ----

int mp3_read_bytes(MP3_DECODER* d, uint32_t bytes) {
  // Bit positions count from the start of the window, so each refill resets them. The callers pass
  // any nonzero result on as an error.
  d->bit_position = 0;
  return d->read(d, d->window, bytes);
}

// Slides the four-byte window on by one byte, which lets mp3_find_frame test for a header at every
// byte offset without seeking back.
int mp3_shift_byte(MP3_DECODER* d) {
  d->window[0] = d->window[1];
  d->window[1] = d->window[2];
  d->window[2] = d->window[3];
  d->bit_position = 0;
  return d->read(d, d->window + 3, 1);
}

// Loads 32 bits from the byte that holds the position and shifts out the bits already used. Up to
// 7 bits are lost that way, so 25 is the largest count that works at every position. Position 12
// with 2 bits loads from window[1], shifts by 4 and returns bits 12 and 13. The load touches three
// bytes past the current one, so the window needs slack behind its data.
uint32_t mp3_get_bits(MP3_DECODER* d, int bits) {
  if (bits <= 0) return 0;
  const uint8_t* p = d->window + (d->bit_position >> 3);
  uint32_t word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  word <<= d->bit_position & 7;
  d->bit_position += bits;
  return word >> (32 - bits);
}

// ---- frame header ----

void mp3_parse_header(MP3_DECODER* d, MP3_HEADER* h) {
  // The fields must be read in stream order, as each call moves the position. They take 20 bits,
  // which with the 12 sync bits makes up the four header bytes.
  h->version = int32_t(mp3_get_bits(d, 1));
  h->layer = int32_t(mp3_get_bits(d, 2));
  h->protection = int32_t(mp3_get_bits(d, 1));
  h->bitrate_index = int32_t(mp3_get_bits(d, 4));
  h->sampling_index = int32_t(mp3_get_bits(d, 2));
  h->padding = int32_t(mp3_get_bits(d, 1));
  h->private_bit = int32_t(mp3_get_bits(d, 1));
  h->mode = int32_t(mp3_get_bits(d, 2));
  h->mode_extension = int32_t(mp3_get_bits(d, 2));
  h->copyright = int32_t(mp3_get_bits(d, 1));
  h->original = int32_t(mp3_get_bits(d, 1));
  h->emphasis = int32_t(mp3_get_bits(d, 2));
  if (h->mode == 0) h->mode_extension = 0;
}

// Rejects the reserved layer, bit rate and sampling codes. This also keeps sampling index 3 and
// bit rate index 15 away from the table lookups in mp3_decode_frame.
int mp3_check_header(const MP3_HEADER* h) {
  if (h->layer == 0 || h->bitrate_index == 15 || h->sampling_index == 3) return -1;
  // FF FF: version 1, Layer I, no CRC. Runs of 0xFF are never a header.
  if (h->version == 1 && h->layer == 3 && h->protection == 1) return -1;
  return 0;
}

// Tries a header at each byte until one passes the check or a read fails. A valid header of an
// unsupported kind ends the search with its own error code. On success the next read starts just
// past the four header bytes.
int mp3_find_frame(MP3_DECODER* d) {
  int rc = mp3_read_bytes(d, 4);
  if (rc) return rc;
  for (;;) {
    d->bit_position = 0;
    uint32_t sync = mp3_get_bits(d, 12);
    if (sync == 0xFFF || sync == 0xFFE) {
      // Parsed into a local, so a false sync inside other data never overwrites the header of the
      // last accepted frame.
      MP3_HEADER h;
      mp3_parse_header(d, &h);
      if (mp3_check_header(&h) == 0) {
        if (sync == 0xFFE) return MP3_ERR_MPEG25;
        if (h.layer == 3) return MP3_ERR_LAYER1;
        if (h.bitrate_index == 0) return MP3_ERR_FREE_FORMAT;
        d->header = h;
        return 0;
      }
    }
    rc = mp3_shift_byte(d);
    if (rc) return rc;
  }
}

// The checksum is read over and not compared. mp3_decode_frame starts with the side information,
// so when protection is 0 these two bytes must be consumed before it is called.
int mp3_skip_crc(MP3_DECODER* d) { return mp3_read_bytes(d, 2); }

// ---- side information ----

// Bytes of side information for the frame's version and channels.
static uint32_t side_info_bytes(const MP3_HEADER* h, int channels) {
  // The sizes follow from the fields mp3_read_side_info takes. MPEG-1 mono is 9 + 5 + 4 bits and
  // two granules of 59, 136 bits or 17 bytes; MPEG-2 mono is 8 + 1 + 63, 72 bits or 9 bytes.
  if (h->version) return channels == 1 ? 17 : 32;
  return channels == 1 ? 9 : 17;
}

int mp3_read_side_info(MP3_DECODER* d, MP3_SIDE_INFO* side) {
  const int channels = d->stream_channels;
  const int mpeg1 = d->header.version;
  int rc = mp3_read_bytes(d, side_info_bytes(&d->header, channels));
  if (rc) return rc;
  side->main_data_begin = int32_t(mp3_get_bits(d, mpeg1 ? 9 : 8));
  side->private_bits = int32_t(mp3_get_bits(d, mpeg1 ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2)));
  if (mpeg1)
    for (int ch = 0; ch < channels; ch++)
      for (int g = 0; g < 4; g++) side->scfsi[ch][g] = int32_t(mp3_get_bits(d, 1));
  const int granules = mpeg1 ? 2 : 1;
  for (int gr = 0; gr < granules; gr++)
    for (int ch = 0; ch < channels; ch++) {
      MP3_GRANULE* g = &side->granule[gr][ch];
      g->part2_3_length = int32_t(mp3_get_bits(d, 12));
      g->big_values = int32_t(mp3_get_bits(d, 9));
      g->global_gain = int32_t(mp3_get_bits(d, 8));
      g->scalefac_compress = int32_t(mp3_get_bits(d, mpeg1 ? 4 : 9));
      g->window_switching = int32_t(mp3_get_bits(d, 1));
      // Both branches take 22 bits, so the fields after them sit at the same place for either kind
      // of block.
      if (g->window_switching) {
        g->block_type = int32_t(mp3_get_bits(d, 2));
        g->mixed_block = int32_t(mp3_get_bits(d, 1));
        g->table_select[0] = int32_t(mp3_get_bits(d, 5));
        g->table_select[1] = int32_t(mp3_get_bits(d, 5));
        g->table_select[2] = 0;
        for (int w = 0; w < 3; w++) g->subblock_gain[w] = int32_t(mp3_get_bits(d, 3));
        g->region0_count = 0;
        g->region1_count = 0;
      } else {
        g->block_type = 0;
        g->mixed_block = 0;
        for (int r = 0; r < 3; r++) g->table_select[r] = int32_t(mp3_get_bits(d, 5));
        for (int w = 0; w < 3; w++) g->subblock_gain[w] = 0;
        g->region0_count = int32_t(mp3_get_bits(d, 4));
        g->region1_count = int32_t(mp3_get_bits(d, 3));
      }
      // MPEG-2 has no such bit in the stream; read_scalefactors_mpeg2 sets the flag from
      // scalefac_compress instead.
      g->preflag = mpeg1 ? int32_t(mp3_get_bits(d, 1)) : 0;
      g->scalefac_scale = int32_t(mp3_get_bits(d, 1));
      g->count1table_select = int32_t(mp3_get_bits(d, 1));
      // Switched windows without a block type are not allowed: a long block.
      if (g->window_switching && g->block_type == 0) g->mixed_block = 0;
    }
  return 0;
}

// ---- main-data reservoir ----

constexpr uint32_t RING = 4096;
// The largest single write. One that starts just below RING may run this far past it before being
// folded back, so the reservoir must extend at least RING + SPILL bytes.
constexpr uint32_t SPILL = 2048;
constexpr uint32_t RING_BITS_MASK = RING * 8 - 1;

// Reads straight on past the ring's end, then moves the overrun to the front. With the write
// position at 4000, 300 bytes end at 4300, so 204 bytes move down and the position becomes 204.
// The position advances even when the read fails.
int mp3_reservoir_add(MP3_DECODER* d, uint32_t bytes) {
  if (bytes > SPILL) bytes = SPILL;
  uint8_t* r = d->reservoir;
  const uint32_t start = d->reservoir_write;
  int rc = bytes ? d->read(d, r + start, bytes) : 0;
  uint32_t end = start + bytes;
  if (end >= RING) {
    std::memmove(r, r + RING, end - RING);
    end -= RING;
  }
  d->reservoir_write = end;
  // The 32-bit reads at the ring's end run into the mirror.
  std::memcpy(r + RING, r, 4);
  return rc;
}

// Returns the stream from a bit position on, left-aligned, with at least 25 valid bits. The
// position must already be masked to the ring.
static inline uint32_t reservoir_word(const MP3_DECODER* d, uint32_t position) {
  const uint8_t* p = d->reservoir + (position >> 3);
  uint32_t word = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  return word << (position & 7);
}

static inline uint32_t peek_bits(const MP3_DECODER* d, int bits) {
  // A zero count is normal here, as scale factor lengths can be 0. It is handled apart because
  // shifting a 32-bit value by 32 is undefined.
  return bits <= 0 ? 0 : reservoir_word(d, d->reservoir_read & RING_BITS_MASK) >> (32 - bits);
}

static inline void skip_bits(MP3_DECODER* d, int bits) {
  d->reservoir_read = (d->reservoir_read + uint32_t(bits)) & RING_BITS_MASK;
}

static inline uint32_t get_bits(MP3_DECODER* d, int bits) {
  const uint32_t v = peek_bits(d, bits);
  skip_bits(d, bits > 0 ? bits : 0);
  return v;
}

uint32_t mp3_peek_main_bits(MP3_DECODER* d, int bits) { return peek_bits(d, bits); }
uint32_t mp3_get_main_bits(MP3_DECODER* d, int bits) { return get_bits(d, bits); }
void mp3_skip_main_bits(MP3_DECODER* d, int bits) { skip_bits(d, bits); }

// ---- scale factors ----

static void read_band_values(MP3_DECODER* d, int32_t* out, int count, int bits) {
  for (int i = 0; i < count; i++) out[i] = int32_t(mp3_get_main_bits(d, bits));
}

// Returns the number of bits read, which mp3_huffman_decode needs to find where the spectrum's
// share of part2_3_length begins and ends.
static int read_scalefactors_mpeg1(MP3_DECODER* d, MP3_SIDE_INFO* side, int gr, int ch) {
  MP3_SCRATCH* s = d->scratch;
  const MP3_GRANULE* g = &side->granule[gr][ch];
  MP3_SCALEFACTORS* sf = &s->scalefactors[gr][ch];
  const int slen1 = mp3_slen[0][g->scalefac_compress], slen2 = mp3_slen[1][g->scalefac_compress];
  int bits = 0;
  if (g->window_switching && g->block_type == 2) {
    int band = 0;
    if (g->mixed_block) {
      read_band_values(d, sf->l, 8, slen1);
      bits += 8 * slen1;
      // The eight long bands stand in for short bands 0 to 2. A mixed block thus takes 17 * slen1
      // + 18 * slen2 bits.
      band = 3;
    }
    for (; band < 12; band++) {
      const int len = band < 6 ? slen1 : slen2;
      read_band_values(d, sf->s[band], 3, len);
      bits += 3 * len;
    }
    sf->s[12][0] = sf->s[12][1] = sf->s[12][2] = 0;
    return bits;
  }
  static const int group_start[5] = {0, 6, 11, 16, 21};
  for (int grp = 0; grp < 4; grp++) {
    const int first = group_start[grp], count = group_start[grp + 1] - first;
    // A set flag means this group is not sent again, so it adds no bits. Granule 0 of the same
    // channel must have been read first, as its values are copied from the scratch area.
    if (gr == 1 && side->scfsi[ch][grp]) {
      std::memcpy(sf->l + first, s->scalefactors[0][ch].l + first, sizeof(int32_t) * count);
      continue;
    }
    const int len = grp < 2 ? slen1 : slen2;
    read_band_values(d, sf->l + first, count, len);
    bits += count * len;
  }
  sf->l[21] = 0;
  return bits;
}

// MPEG-2 packs up to four field lengths, and the choice of band partition, into the 9-bit
// scalefac_compress. The ranges below unpack it. For 237, 237 >> 4 is 14, giving lengths 2 and 4,
// and the low four bits, 13, give 3 and 1, with row 0.
static int read_scalefactors_mpeg2(MP3_DECODER* d, MP3_SIDE_INFO* side, int ch) {
  MP3_SCRATCH* s = d->scratch;
  MP3_GRANULE* g = &side->granule[0][ch];
  MP3_SCALEFACTORS* sf = &s->scalefactors[0][ch];
  const int intensity = ch == 1 && d->header.mode == 1 && (d->header.mode_extension & 1);
  int slen[4] = {0, 0, 0, 0}, row;
  int sfc = g->scalefac_compress;
  g->preflag = 0;
  sf->intensity_scale = 0;
  if (!intensity) {
    if (sfc < 400) {
      slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
      row = 0;
    } else if (sfc < 500) {
      sfc -= 400;
      slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3;
      row = 1;
    } else {
      sfc -= 500;
      slen[0] = sfc / 3, slen[1] = sfc % 3;
      g->preflag = 1;
      row = 2;
    }
  } else {
    sf->intensity_scale = sfc & 1;
    // With the lowest bit taken as the scale, 0 to 255 remain. For 401 the scale is 1 and 200 is
    // left, which falls in the second range as 20 and gives lengths 1, 1 and 0.
    sfc >>= 1;
    if (sfc < 180) {
      slen[0] = sfc / 36, slen[1] = (sfc % 36) / 6, slen[2] = (sfc % 36) % 6;
      row = 3;
    } else if (sfc < 244) {
      sfc -= 180;
      slen[0] = (sfc % 64) >> 4, slen[1] = (sfc % 16) >> 2, slen[2] = sfc % 4;
      row = 4;
    } else {
      sfc -= 244;
      slen[0] = sfc / 3, slen[1] = sfc % 3;
      row = 5;
    }
  }
  const int kind = (g->window_switching && g->block_type == 2) ? (g->mixed_block ? 2 : 1) : 0;
  // The values in stream order, then each to its band; a band's largest
  // legal value is kept beside it.
  int32_t values[39], limits[39];
  // The four counts of the chosen table row must add up to what is handed out below: 21 values for
  // long blocks, 36 for short and 33 for mixed.
  int n = 0, bits = 0;
  for (int p = 0; p < 4; p++) {
    const int count = mp3_sfb_counts[row][kind][p];
    for (int i = 0; i < count; i++, n++) {
      values[n] = int32_t(mp3_get_main_bits(d, slen[p]));
      limits[n] = (1 << slen[p]) - 1;
    }
    bits += count * slen[p];
  }
  // Bands that this block kind leaves out then hold a limit of 0 and not one from an earlier
  // granule.
  std::memset(sf->l_max, 0, sizeof sf->l_max);
  std::memset(sf->s_max, 0, sizeof sf->s_max);
  int i = 0;
  if (kind == 0) {
    for (int b = 0; b < 21; b++, i++) sf->l[b] = values[i], sf->l_max[b] = limits[i];
    sf->l[21] = 0;
    return bits;
  }
  int band = 0;
  // MPEG-2 mixed blocks have six long bands, where MPEG-1 has eight; the short bands start at 3 in
  // both.
  if (kind == 2) {
    for (int b = 0; b < 6; b++, i++) sf->l[b] = values[i], sf->l_max[b] = limits[i];
    band = 3;
  }
  for (; band < 12; band++) {
    for (int w = 0; w < 3; w++, i++) sf->s[band][w] = values[i];
    sf->s_max[band] = limits[i - 1];
  }
  sf->s[12][0] = sf->s[12][1] = sf->s[12][2] = 0;
  return bits;
}

int mp3_read_scalefactors(MP3_DECODER* d, MP3_SIDE_INFO* side, int gr, int ch) {
  return d->header.version ? read_scalefactors_mpeg1(d, side, gr, ch) : read_scalefactors_mpeg2(d, side, ch);
}

// ---- Huffman decoding ----

static inline uint32_t huffman_pair(MP3_DECODER* d, const MP3_HUFFMAN_TABLE* t) {
  // The next 19 bits (and more, which compare as well) at the top.
  const uint32_t bits = reservoir_word(d, d->reservoir_read & RING_BITS_MASK) & 0xFFFFE000u;
  // An entry holds its code left-aligned in the top 19 bits, the code length in bits 8 to 12 and
  // the value in the low byte. The list is sorted by code, and the index gives the first candidate
  // for the next four bits. If that one's code matches, the search is skipped. A length must not
  // be 0, or the shift below would be by 32.
  int lo = t->index[bits >> 28];
  uint32_t entry = t->list[lo];
  const uint32_t length = (entry >> 8) & 31;
  if ((bits ^ entry) >> (32 - length)) {
    // The last entry whose code is not above the bits: for a complete code
    // the one that matches, else its nearest neighbour in the list.
    int hi = (bits >> 28) == 15 ? t->count - 1 : t->index[(bits >> 28) + 1];
    while (lo < hi) {
      // Rounded up, because the loop sets lo to mid: with lo 3 and hi 4, rounding down would pick
      // 3 again and never end.
      const int mid = (lo + hi + 1) >> 1;
      if ((t->list[mid] & 0xFFFFE000u) <= bits)
        lo = mid;
      else
        hi = mid - 1;
    }
    entry = t->list[lo];
  }
  skip_bits(d, int((entry >> 8) & 31));
  return entry & 0xFF;
}

// Each nonzero value is followed by its own sign bit, in the order of the values. For binary 1010
// only out[0] and out[2] read one.
static inline void count1_signs(MP3_DECODER* d, uint32_t vwxy, int32_t* out) {
  for (int i = 0; i < 4; i++) {
    int32_t v = int32_t((vwxy >> (3 - i)) & 1);
    if (v && get_bits(d, 1)) v = -v;
    out[i] = v;
  }
}

uint32_t mp3_huffman_pair(MP3_DECODER* d, const MP3_HUFFMAN_TABLE* t) { return huffman_pair(d, t); }
void mp3_count1_signs(MP3_DECODER* d, uint32_t vwxy, int32_t* out) { count1_signs(d, vwxy, out); }

static inline int32_t big_value(MP3_DECODER* d, int32_t v, int linbits) {
  // A 15 in a table with linbits is an escape: the extra bits are added first and the sign bit
  // comes after them. With 4 linbits holding 9, the value is 24, or -24 if the sign bit is set.
  if (v == 15 && linbits) v += int32_t(get_bits(d, linbits));
  if (v && get_bits(d, 1)) v = -v;
  return v;
}

void mp3_huffman_decode(MP3_DECODER* d, MP3_SIDE_INFO* side, int gr, int ch, int part2_length) {
  MP3_SCRATCH* s = d->scratch;
  const MP3_GRANULE* g = &side->granule[gr][ch];
  int32_t* out = s->values[ch];
  const int16_t* lb = s->long_bands;
  const uint32_t part3_start = d->reservoir_read;
  const int part3_length = g->part2_3_length - part2_length;
  const uint32_t granule_end =
      (part3_start - uint32_t(part2_length) + uint32_t(g->part2_3_length)) & RING_BITS_MASK;

  int big_end = g->big_values * 2;
  // The 9-bit field can give up to 1022 lines; the clip keeps the writes within the 576 of a
  // granule.
  if (big_end > 576) big_end = 576;
  int region1, region2;
  if (g->window_switching) {
    // Switched blocks send no region sizes, so the first border is fixed. A second border of 576
    // is clipped to big_end below, which leaves the third region empty.
    region1 = g->block_type == 2 && !g->mixed_block ? 3 * s->short_bands[3] : lb[8];
    region2 = 576;
  } else {
    // The stored counts are one less than the number of bands. Counts 7 and 3 give borders lb[8]
    // and lb[12]. The largest sum is 24, hence the clip to 22, the last border.
    int b1 = g->region0_count + 1, b2 = g->region0_count + g->region1_count + 2;
    if (b1 > 22) b1 = 22;
    if (b2 > 22) b2 = 22;
    region1 = lb[b1];
    region2 = lb[b2];
  }
  if (region1 > big_end) region1 = big_end;
  if (region2 > big_end) region2 = big_end;

  int i = 0;
  const int ends[3] = {region1, region2, big_end};
  for (int r = 0; r < 3; r++) {
    const int select = g->table_select[r];
    if (select == 0) {
      for (; i < ends[r]; i++) out[i] = 0;
      continue;
    }
    const MP3_HUFFMAN_TABLE* t = &mp3_huffman_tables[select];
    // Values are written in pairs, so the region ends have to be even; big_end is by construction.
    for (; i < ends[r]; i += 2) {
      const uint32_t xy = huffman_pair(d, t);
      out[i] = big_value(d, int32_t(xy >> 4), t->linbits);
      out[i + 1] = big_value(d, int32_t(xy & 15), t->linbits);
    }
  }

  const MP3_HUFFMAN_TABLE* quad = &mp3_huffman_tables[32 + g->count1table_select];
  while (i < 576 && int((d->reservoir_read - part3_start) & RING_BITS_MASK) < part3_length) {
    count1_signs(d, huffman_pair(d, quad), out + i);
    i += 4;
  }
  // Whatever the data held, the next granule starts where this one's ends.
  d->reservoir_read = granule_end;
  if (i > 576) i = 576;
  s->covered[ch] = i;
  for (; i < 576; i++) out[i] = 0;
}

// ---- the frame ----

int mp3_decode_frame(MP3_DECODER* d) {
  MP3_SCRATCH* s = d->scratch;
  const MP3_HEADER* h = &d->header;
  // Must be set before the side information is sized and read, since mp3_read_side_info takes its
  // channel count from here.
  d->stream_channels = h->mode == 3 ? 1 : 2;
  const int mpeg1 = h->version;
  int header_bytes = 4 + int(side_info_bytes(h, d->stream_channels)) + (h->protection == 0 ? 2 : 0);

  int rc = mp3_read_side_info(d, &s->side);
  if (rc) return rc;

  d->stream_rate = mp3_sample_rates[mpeg1][h->sampling_index];
  const int layer = h->layer - 1;  // 0 Layer III, 1 Layer II, 2 Layer I
  const int kbps = mp3_bitrates[mpeg1][layer][h->bitrate_index];
  // At 128 kbit/s and 44100 Hz this is 128 * 144000 / 44100, or 417 bytes, plus one when padded.
  // In stereo without a checksum, 36 of them are header and side information, leaving 381 of main
  // data.
  const int frame_bytes = kbps * (mpeg1 ? 144000 : 72000) / d->stream_rate + h->padding;
  int main_bytes = frame_bytes - header_bytes;
  if (main_bytes < 0) main_bytes = 0;

  // A frame's main data may begin in the bytes of earlier frames, which are missing at the start
  // of a stream. Until enough are stored, frames only fill the reservoir and return without
  // decoding or being counted.
  if (d->starting) {
    if (d->startup_bytes < s->side.main_data_begin) {
      d->startup_bytes += main_bytes;
      return mp3_reservoir_add(d, uint32_t(main_bytes));
    }
    d->starting = 0;
    d->startup_bytes = 0;
  }
  // Worked out before this frame's bytes are added, while the write position still marks the end
  // of the earlier data. With the write position at 100 and main_data_begin 300, the start wraps
  // to byte 3896, bit 31168.
  d->reservoir_read = ((d->reservoir_write - uint32_t(s->side.main_data_begin)) & (RING - 1)) * 8;
  rc = mp3_reservoir_add(d, uint32_t(main_bytes));
  if (rc) return rc;

  const int rate_index = (mpeg1 ? 0 : 3) + h->sampling_index;
  s->long_bands = mp3_long_bands[rate_index];
  s->short_bands = mp3_short_bands[rate_index];

  const int granules = mpeg1 ? 2 : 1;
  // The spectrum is stored per channel only, so each granule must be passed to mp3_decode_granule
  // before the next one overwrites it.
  for (int gr = 0; gr < granules; gr++) {
    for (int ch = 0; ch < d->stream_channels; ch++) {
      const int part2 = mp3_read_scalefactors(d, &s->side, gr, ch);
      mp3_huffman_decode(d, &s->side, gr, ch, part2);
    }
    mp3_decode_granule(d, gr);
  }
  d->frame_count++;
  return 0;
}
