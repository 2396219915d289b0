// The bit stream and the stages of a granule, one at a time: the Huffman
// tables, the frame search, the reservoir, scale factors, malformed side
// information, stereo processing, requantisation and the transforms.
#include <map>

#include "sound/tests/mp3_support.h"

namespace {

// A decoder reading from bytes in memory, with its working areas.
struct bench_decoder {
  MP3_DECODER d{};
  MP3_SCRATCH scratch{};
  MP3_MEMFILE memory{};
  std::string bytes;
  explicit bench_decoder(std::string data = "") : bytes(std::move(data)) {
    mp3_tables_init();
    memory.start = memory.cursor = reinterpret_cast<uint8_t*>(bytes.data());
    memory.end = memory.start + bytes.size();
    d.stream = &memory;
    d.read = mp3_mem_read;
    d.scratch = &scratch;
    d.starting = 1;
    d.volume = d.left_gain = d.right_gain = 1.0f;
  }
};

TEST(Mp3Tables, EveryCodeListIsCompletePrefixFreeAndIndexed) {
  std::map<const uint32_t*, int> lists;
  for (int t = 1; t < 34; t++) lists[mp3_huffman_tables[t].list] = t;
  EXPECT_EQ(lists.size(), 17u) << "tables 16-23 and 24-31 share a list each";
  EXPECT_EQ(mp3_huffman_tables[4].list, mp3_huffman_tables[5].list);
  EXPECT_EQ(mp3_huffman_tables[14].list, mp3_huffman_tables[15].list);
  for (auto [list, t] : lists) {
    const MP3_HUFFMAN_TABLE& table = mp3_huffman_tables[t];
    double kraft = 0;
    for (int i = 0; i < table.count; i++) {
      const int len = int((list[i] >> 8) & 31);
      kraft += std::ldexp(1.0, -len);
      if (i) {
        const uint32_t prev = list[i - 1], prev_len = (prev >> 8) & 31;
        EXPECT_LT(prev & 0xFFFFE000u, list[i] & 0xFFFFE000u) << "sorted, table " << t;
        EXPECT_NE((prev ^ list[i]) >> (32 - prev_len), 0u) << "no code is the start of the next, table " << t;
      }
    }
    EXPECT_EQ(kraft, 1.0) << "table " << t;
    for (uint32_t n = 0; n < 16; n++) {
      const int at = table.index[n];
      EXPECT_LE(table.list[at] & 0xFFFFE000u, n << 28) << "table " << t;
      if (at + 1 < table.count) {
        EXPECT_GT(table.list[at + 1] & 0xFFFFE000u, n << 28) << "table " << t;
      }
    }
  }
  EXPECT_EQ(mp3_huffman_tables[23].linbits, 13);
  EXPECT_EQ(mp3_huffman_tables[31].linbits, 13);
  EXPECT_EQ(mp3_huffman_tables[15].linbits, 0);
}

// Every value of every table, with linbits and signs, written by the tests'
// writer and read back through the reservoir.
TEST(Mp3Tables, HuffmanRoundTrip) {
  for (int t = 1; t < 32; t++) {
    if (t == 4 || t == 14) continue;
    const MP3_HUFFMAN_TABLE& table = mp3_huffman_tables[t];
    int largest = 0;
    for (int i = 0; i < table.count; i++) largest = std::max(largest, int((table.list[i] >> 4) & 15));
    granule_plan plan;
    plan.g.table_select[0] = plan.g.table_select[1] = plan.g.table_select[2] = t;
    plan.g.window_switching = 0;
    plan.g.region0_count = 15, plan.g.region1_count = 7;
    test_random r{uint32_t(t)};
    const int limit = table.linbits ? 15 + (1 << table.linbits) - 1 : largest;
    for (int i = 0; i < 576; i++) plan.values[i] = r.range(-limit, limit);
    plan.values[0] = limit, plan.values[1] = -limit;
    plan.big_pairs = 288;
    frame_plan f;
    f.mode = 3;
    f.gr[0][0] = plan;
    bit_writer w;
    const int bits = put_granule(w, f, 0, 0);
    bench_decoder b(w.bytes + std::string(8, '\0'));
    b.d.header.version = 1;
    b.scratch.long_bands = mp3_long_bands[0];
    b.scratch.short_bands = mp3_short_bands[0];
    ASSERT_EQ(mp3_reservoir_add(&b.d, uint32_t(w.bytes.size())), 0);
    b.scratch.side.granule[0][0] = plan.g;
    b.scratch.side.granule[0][0].big_values = 288;
    b.scratch.side.granule[0][0].part2_3_length = bits;
    const int part2 = mp3_read_scalefactors(&b.d, &b.scratch.side, 0, 0);
    mp3_huffman_decode(&b.d, &b.scratch.side, 0, 0, part2);
    EXPECT_EQ(int(b.d.reservoir_read), bits) << "table " << t;
    for (int i = 0; i < 576; i++) ASSERT_EQ(b.scratch.values[0][i], plan.values[i]) << "table " << t << " at " << i;
  }
}

TEST(Mp3Stream, FrameSearch) {
  const std::string frame = std::string("\xFF\xFB\x90\x64", 4);  // MPEG-1 Layer III 128 kbit/s
  struct c {
    std::string bytes;
    int result;
    int skipped;  // bytes before the header found
  } cases[] = {
      {frame, 0, 0},
      {std::string(37, '\0') + frame, 0, 37},
      {std::string(40, '\xFF'), MP3_ERR_END, 0},             // FF FF is never a header
      {std::string(5, '\xFF') + frame, 0, 5},
      {std::string("\xFF\xE3\x90\x64", 4) + frame, MP3_ERR_MPEG25, 0},
      {std::string("\xFF\xE3\xF0\x64", 4) + frame, 0, 4},     // 2.5 sync with bitrate 15: skipped
      {std::string("\xFF\xFF\x90\x64", 4) + frame, 0, 4},             // Layer I without a CRC: FF FF
      {std::string("\xFF\xFE\x90\x64", 4) + frame, MP3_ERR_LAYER1, 0},  // with one it is a header
      {std::string("\xFF\xFB\x00\x64", 4), MP3_ERR_FREE_FORMAT, 0},
      {std::string("\xFF\xF9\x90\x64", 4) + frame, 0, 4},     // layer 0
      {std::string("\xFF\xFB\x9C\x64", 4) + frame, 0, 4},     // sampling index 3
      {std::string("\xFF\xFD\x90\x64", 4), 0, 0},             // Layer II passes the search
  };
  for (const c& k : cases) {
    bench_decoder b(k.bytes);
    EXPECT_EQ(mp3_find_frame(&b.d), k.result) << testing::PrintToString(k.bytes);
    if (k.result == 0) {
      EXPECT_EQ(b.memory.cursor - b.memory.start, k.skipped + 4) << testing::PrintToString(k.bytes);
      EXPECT_EQ(b.d.header.bitrate_index, 9);
    }
  }
  bench_decoder b(frame);
  ASSERT_EQ(mp3_find_frame(&b.d), 0);
  const MP3_HEADER& h = b.d.header;
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.layer, 1);
  EXPECT_EQ(h.protection, 1);
  EXPECT_EQ(h.mode, 1);
  EXPECT_EQ(h.mode_extension, 2);
  EXPECT_EQ(h.original, 1);
}

// Main data written across the ring's end, leaving every count of bytes at
// its start, reads as one flat run of bits.
TEST(Mp3Stream, ReservoirReadsAcrossTheWrap) {
  for (uint32_t left : {0u, 1u, 2u, 3u, 4u, 9u}) {
    std::string data;
    for (int i = 0; i < 6000; i++) data += char((i * 37 + i / 251) & 0xFF);
    bench_decoder b(data);
    // The ring as four writes leave it (none longer than a frame's main data
    // can be), the third one wrapping.
    std::vector<uint8_t> ring(4096);
    uint32_t write = 0;
    size_t from = 0;
    const uint32_t sizes[4] = {2000, 4096 - 700 + left - 2000, 700, 300};
    for (uint32_t n : sizes) {
      ASSERT_EQ(mp3_reservoir_add(&b.d, n), 0);
      for (uint32_t i = 0; i < n; i++) ring[(write + i) % 4096] = uint8_t(data[from + i]);
      write = (write + n) % 4096;
      from += n;
      if (n == 700) {
        EXPECT_EQ(b.d.reservoir_write, left);
      }
    }
    // From 500 bytes before the ring's end, over the wrap, in odd pieces.
    uint32_t position = (4096 - 500) * 8 + 3;
    b.d.reservoir_read = position;
    for (int n = 0; n < 600; n++) {
      const int bits = 1 + n % 19;
      uint32_t want = 0;
      for (int k = 0; k < bits; k++) {
        const uint32_t at = (position + uint32_t(k)) & 0x7FFF;
        want = want << 1 | ((ring[at >> 3] >> (7 - (at & 7))) & 1);
      }
      ASSERT_EQ(mp3_peek_main_bits(&b.d, bits), want) << "left " << left << " piece " << n;
      ASSERT_EQ(mp3_get_main_bits(&b.d, bits), want);
      position = (position + uint32_t(bits)) & 0x7FFF;
    }
    EXPECT_EQ(mp3_get_main_bits(&b.d, 0), 0u);
  }
}

// MPEG-2 scale factor partitions by scalefac_compress: the bits they take,
// the preflag of the top range, and for an intensity-coded right channel
// its own ranges, the intensity scale and each band's largest value.
TEST(Mp3Stream, Mpeg2ScaleFactorPartitions) {
  struct c {
    int compress, intensity, bits, preflag, scale, largest0;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},       {399, 0, 74, 0, 0, 15}, {400, 0, 0, 0, 0, 0},    {499, 0, 65, 0, 0, 15},
      {500, 0, 0, 1, 0, 0},     {511, 0, 53, 1, 0, 7},  {359, 1, 98, 0, 1, 15},  {360, 1, 0, 0, 0, 0},
      {487, 1, 54, 0, 1, 7},    {488, 1, 0, 0, 0, 0},   {511, 1, 40, 0, 1, 7},
  };
  for (const c& k : cases) {
    bench_decoder b(std::string(64, '\xA5'));
    b.d.header.version = 0;
    b.d.header.mode = 1;
    b.d.header.mode_extension = k.intensity;
    ASSERT_EQ(mp3_reservoir_add(&b.d, 64), 0);
    MP3_GRANULE& g = b.scratch.side.granule[0][1];
    g.scalefac_compress = k.compress;
    EXPECT_EQ(mp3_read_scalefactors(&b.d, &b.scratch.side, 0, 1), k.bits) << k.compress << "/" << k.intensity;
    EXPECT_EQ(int(b.d.reservoir_read), k.bits);
    EXPECT_EQ(g.preflag, k.preflag) << k.compress;
    const MP3_SCALEFACTORS& sf = b.scratch.scalefactors[0][1];
    if (k.intensity) {
      EXPECT_EQ(sf.intensity_scale, k.scale) << k.compress;
      EXPECT_EQ(sf.l_max[0], k.largest0) << k.compress;
    }
  }
}

// Side information no encoder writes: region counts past the band table and
// big_values above 288 stay inside the spectrum, the granule's bits are
// passed whatever the data held, and a count1 quadruple that overruns stays.
TEST(Mp3Stream, MalformedGranulesStayInBounds) {
  struct c {
    int big_values, region0, region1, part2_3, table;
  } cases[] = {{511, 15, 7, 4000, 15}, {300, 15, 7, 3000, 24}, {288, 14, 7, 2500, 31}, {0, 0, 0, 700, 1}};
  for (const c& k : cases) {
    std::string noise;
    test_random r(uint32_t(k.big_values + k.table));
    for (int i = 0; i < 700; i++) noise += char(r.next());
    bench_decoder b(noise);
    b.d.header.version = 1;
    b.scratch.long_bands = mp3_long_bands[0];
    b.scratch.short_bands = mp3_short_bands[0];
    ASSERT_EQ(mp3_reservoir_add(&b.d, 700), 0);
    MP3_GRANULE& g = b.scratch.side.granule[0][0];
    g.big_values = k.big_values;
    g.region0_count = k.region0;
    g.region1_count = k.region1;
    g.table_select[0] = g.table_select[1] = g.table_select[2] = k.table;
    g.part2_3_length = k.part2_3;
    g.scalefac_compress = 15;
    b.scratch.values[0][576] = b.scratch.values[0][577] = 0x7777;
    const int part2 = mp3_read_scalefactors(&b.d, &b.scratch.side, 0, 0);
    mp3_huffman_decode(&b.d, &b.scratch.side, 0, 0, part2);
    EXPECT_LE(b.scratch.covered[0], 576);
    EXPECT_EQ(int(b.d.reservoir_read), k.part2_3) << "the next granule starts after this one's bits";
    // Requantisation and the transforms take whatever came.
    b.d.output_channels = b.d.stream_channels = 1;
    b.d.output_bits = 16;
    b.d.output_rate = b.d.stream_rate = 44100;
    b.d.output_size = 4 * 1600;
    std::vector<uint8_t> out(b.d.output_size);
    b.d.output = out.data();
    mp3_decode_granule(&b.d, 0);
  }
}

// Stereo processing on the requantised spectrum: above the right channel's
// last value the left one is split by the intensity position; an illegal
// position (MPEG-1 7 and above, MPEG-2 a band's largest value) keeps the
// band plain or mid/side.
TEST(Mp3Stream, IntensityPositionsLegalAndIllegal) {
  struct c {
    int mpeg1, extension, position, largest;
    float left, right;  // factors of the left value
  } cases[] = {
      {1, 1, 0, 0, 0.0f, 1.0f},
      {1, 1, 3, 0, 0.5f, 0.5f},
      {1, 1, 6, 0, 1.0f, 0.0f},
      {1, 1, 7, 0, 1.0f, 0.0f},  // illegal: plain stereo, the right stays 0
      {1, 1, 9, 0, 1.0f, 0.0f},
      {1, 3, 7, 0, 0.70710677f, 0.70710677f},  // illegal: mid/side
      {0, 1, 0, 3, 1.0f, 1.0f},
      {0, 1, 1, 3, 0.84089642f, 1.0f},
      {0, 1, 2, 3, 1.0f, 0.84089642f},
      {0, 1, 3, 3, 1.0f, 0.0f},  // the band's largest value: illegal
      {0, 1, 3, 7, 0.70710677f, 1.0f},
  };
  for (const c& k : cases) {
    bench_decoder b;
    b.d.header.version = k.mpeg1;
    b.d.header.mode = 1;
    b.d.header.mode_extension = k.extension;
    b.d.output_channels = b.d.stream_channels = 2;
    const int rate = k.mpeg1 ? 0 : 3;
    b.scratch.long_bands = mp3_long_bands[rate];
    b.scratch.short_bands = mp3_short_bands[rate];
    MP3_SCRATCH& s = b.scratch;
    for (int ch = 0; ch < 2; ch++) s.side.granule[0][ch].global_gain = 210;
    // Left: ones up to 100; right: a single value in band 1.
    for (int i = 0; i < 100; i++) s.values[0][i] = 1;
    s.covered[0] = 100;
    s.values[1][5] = 1;
    s.covered[1] = 8;
    for (int band = 0; band < 22; band++) {
      s.scalefactors[0][1].l[band] = band >= 8 ? k.position : 0;
      s.scalefactors[0][1].l_max[band] = k.largest;
    }
    mp3_joint_stereo(&b.d, 0);
    const int at = mp3_long_bands[rate][9] + 1;  // well above the bound
    SCOPED_TRACE(testing::Message() << "MPEG-" << (k.mpeg1 ? 1 : 2) << " position " << k.position);
    EXPECT_NEAR(s.spectrum[0][at], k.left, 1e-6);
    EXPECT_NEAR(s.spectrum[1][at], k.right, 1e-6);
  }
}

TEST(Mp3Stream, RequantisationEdges) {
  mp3_tables_init();
  EXPECT_EQ(mp3_gain_of(-128), 0.0f);
  EXPECT_EQ(mp3_gain_of(-200), 0.0f);
  EXPECT_FLOAT_EQ(mp3_gain_of(-127), float(std::pow(2.0, -127 / 4.0)));
  EXPECT_FLOAT_EQ(mp3_gain_of(45), float(std::pow(2.0, 45 / 4.0)));
  EXPECT_FLOAT_EQ(mp3_gain_of(-1), float(std::pow(2.0, -0.25)));
  for (int v : {0, 1, -1, 15, 8191, 8206, -8206})
    EXPECT_FLOAT_EQ(mp3_pow43(v, 2.0f), float((v < 0 ? -2 : 2) * std::pow(std::abs(v), 4.0 / 3.0))) << v;
  EXPECT_FLOAT_EQ(mp3_long_gain(210, 1, 0, 11, 1), 0.5f) << "scale factor 1 plus pretab 1, in half steps";
  EXPECT_FLOAT_EQ(mp3_long_gain(210, 1, 1, 11, 0), 0.5f) << "scale factor 1 in whole steps";
  EXPECT_FLOAT_EQ(mp3_short_gain(210, 1, 1, 1), float(std::pow(2.0, -3.0)));
}

// The inverse transform of every block type against the standard's direct
// formula, with the overlap added and the odd subband's inversion.
TEST(Mp3Stream, InverseTransformOfEveryBlockType) {
  test_random r(5);
  for (int type : {0, 1, 2, 3}) {
    bench_decoder b;
    b.scratch.subbands[0] = 32;
    float x[18], overlap[18];
    for (int i = 0; i < 18; i++) {
      x[i] = b.scratch.spectrum[0][18 * 3 + i] = float(r.range(-1000, 1000)) / 1000;
      overlap[i] = b.d.overlap[0][18 * 3 + i] = float(r.range(-1000, 1000)) / 1000;
    }
    mp3_imdct(&b.d, type, 3, 0);
    double z[36] = {};
    if (type != 2) {
      for (int i = 0; i < 36; i++) {
        double sum = 0;
        for (int k = 0; k < 18; k++) sum += x[k] * std::cos(M_PI / 72 * (2 * i + 1 + 18) * (2 * k + 1));
        z[i] = sum * mp3_computed.imdct_window[type][i];
      }
    } else {
      for (int w = 0; w < 3; w++)
        for (int i = 0; i < 12; i++) {
          double sum = 0;
          for (int k = 0; k < 6; k++) sum += x[3 * k + w] * std::cos(M_PI / 24 * (2 * i + 1 + 6) * (2 * k + 1));
          z[6 + 6 * w + i] += sum * std::sin(M_PI / 12 * (i + 0.5));
        }
    }
    for (int i = 0; i < 18; i++) {
      const double out = (z[i] + overlap[i]) * ((i & 1) ? -1 : 1);  // subband 3 is odd
      EXPECT_NEAR(mp3_time_sample(&b.d, i, 3), out, 1e-4) << "type " << type << " sample " << i;
      EXPECT_NEAR(b.d.overlap[0][18 * 3 + i], z[18 + i], 1e-4);
    }
  }
}

// The synthesis bank against the standard's direct matrixing and window.
TEST(Mp3Stream, SynthesisAsTheStandardsMatrixing) {
  bench_decoder b;
  b.d.output_channels = b.d.stream_channels = 1;
  test_random r(11);
  std::vector<double> v(1024, 0.0);
  for (int slot = 0; slot < 40; slot++) {
    double s[32];
    for (int k = 0; k < 32; k++) s[k] = mp3_time_sample(&b.d, slot % 18, k) = float(r.range(-1000, 1000)) / 4000;
    mp3_synthesis(&b.d, 0, slot % 18);
    for (int i = 1023; i >= 64; i--) v[size_t(i)] = v[size_t(i - 64)];
    for (int i = 0; i < 64; i++) {
      double sum = 0;
      for (int k = 0; k < 32; k++) sum += std::cos((16 + i) * (2 * k + 1) * M_PI / 64) * s[k];
      v[size_t(i)] = sum;
    }
    for (int j = 0; j < 32; j++) {
      double out = 0;
      for (int i = 0; i < 8; i++)
        out += v[size_t(128 * i + j)] * mp3_synthesis_window[64 * i + j] / 65536.0 +
               v[size_t(128 * i + 96 + j)] * mp3_synthesis_window[64 * i + 32 + j] / 65536.0;
      const double expected = out * 32768;
      const int clipped = expected > 32767 ? 32767 : expected < -32768 ? -32768 : int(expected);
      ASSERT_NEAR(b.scratch.pcm[32 * (slot % 18) + j], clipped, 1) << "slot " << slot << " sample " << j;
    }
  }
}

}  // namespace
