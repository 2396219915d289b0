// Streams lame never writes (intensity stereo, mixed blocks, every block
// type in turn), from the tests' own writer, decoded beside mpg123.
#include "sound/tests/mp3_support.h"

namespace {

// Random values for positions [from, to) of a granule: big values coded
// with the table of their region, small ones up to `quads`.
void fill_long(granule_plan& p, test_random& r, int to, int quads, const int16_t* lb) {
  MP3_GRANULE& g = p.g;
  g.table_select[0] = 24;  // linbits 4
  g.table_select[1] = 15;
  g.table_select[2] = 7;
  g.region0_count = 7;
  g.region1_count = 5;
  const int region1 = lb[8], region2 = lb[14];
  for (int i = 0; i < to; i++) {
    const int limit = i < region1 ? 40 : i < region2 ? 15 : 5;
    p.values[i] = r.next() % 3 ? r.range(-limit, limit) : 0;
  }
  for (int i = to; i < quads; i++) p.values[i] = r.next() % 4 ? 0 : r.range(-1, 1);
  p.big_pairs = to / 2;
}

frame_plan base_frame(int mpeg1, int mode, int mode_extension) {
  frame_plan f;
  f.mpeg1 = mpeg1;
  f.sampling_index = 0;
  f.bitrate_index = 14;
  f.mode = mode;
  f.mode_extension = mode_extension;
  return f;
}

// Writes the stream and decodes it with both decoders, which must agree.
void expect_as_mpg123(const std::string& stream, int channels, int rate, const std::string& what) {
  SCOPED_TRACE(what);
  write_bytes("written.mp3", stream);
  const std::vector<int16_t> ref = reference("written.mp3", channels);
  const decoded ours = decode_file("written.mp3", channels, rate);
  ASSERT_TRUE(ours.opened);
  ASSERT_EQ(ours.pcm.size(), ref.size());
  EXPECT_LE(max_difference(ours.pcm, ref), 2);
  EXPECT_GT(rms(ref), 100.0) << "the values came through";
}

// MPEG-1 intensity stereo, alone and with mid/side: the right channel holds
// values only in its lowest bands; above them its scale factors give
// positions 0-6 and the illegal 7, which decodes as plain or mid/side
// stereo. The left channel leaves the top band empty, where decoders differ.
TEST_F(Mp3Test, IntensityStereoMpeg1AsMpg123) {
  for (int ext : {1, 3}) {
    test_random r(7 + ext);
    std::string stream;
    const int16_t* lb = mp3_long_bands[0];
    for (int n = 0; n < 12; n++) {
      frame_plan f = base_frame(1, 1, ext);
      for (int gr = 0; gr < 2; gr++) {
        granule_plan& left = f.gr[gr][0];
        left.g.global_gain = r.range(150, 165);
        left.g.scalefac_compress = 10;  // slen 2 and 3
        for (int b = 0; b < 21; b++) left.sf_l[b] = r.range(0, b < 11 ? 3 : 7);
        fill_long(left, r, 300, 380, lb);
        granule_plan& right = f.gr[gr][1];
        right.g.global_gain = r.range(150, 165);
        right.g.scalefac_compress = 13;  // slen 3 and 3
        const int top = 40 + 10 * (n % 6);  // the bound moves from frame to frame
        fill_long(right, r, top, top, lb);
        for (int b = 0; b < 21; b++) right.sf_l[b] = (b + n + gr) % 8;
      }
      stream += write_frame(f);
    }
    expect_as_mpg123(stream, 2, 44100, "mode extension " + std::to_string(ext));
  }
}

// MPEG-2 intensity stereo: the right channel's scale factors in the
// intensity partitions, positions up to a partition's largest value (which
// is illegal) under both intensity scales. mpg123 takes only 7 for illegal,
// so a band of 2-bit positions is compared below its largest value.
TEST_F(Mp3Test, IntensityStereoMpeg2AsMpg123) {
  for (int scale : {0, 1}) {
    test_random r(31 + scale);
    std::string stream;
    const int16_t* lb = mp3_long_bands[3];
    for (int n = 0; n < 16; n++) {
      frame_plan f = base_frame(0, 1, 1);
      f.bitrate_index = 14;  // 160 kbit/s at 22.05 kHz
      granule_plan& left = f.gr[0][0];
      left.g.global_gain = r.range(150, 165);
      left.g.scalefac_compress = (1 << 4) * 5 + 0;  // slen 1, 0, 0, 0 in partitions 6, 5, 5, 5
      left.partitions = {{6, 1}, {5, 0}, {5, 0}, {5, 0}};
      for (int b = 0; b < 6; b++) left.sf_l[b] = r.range(0, 1);
      fill_long(left, r, 280, 400, lb);
      granule_plan& right = f.gr[0][1];
      right.g.global_gain = r.range(150, 165);
      // Intensity range 0-179 of scalefac_compress / 2: 3 x 36 + 2 x 6 + 3
      // gives slen 3, 2, 3 over partitions of 7, 7 and 7 bands.
      right.g.scalefac_compress = (3 * 36 + 2 * 6 + 3) * 2 + scale;
      right.partitions = {{7, 3}, {7, 2}, {7, 3}};
      const int top = 30 + 12 * (n % 5);
      fill_long(right, r, top, top, lb);
      // Positions 0-7 where the partition's largest value is 7; 0-2 where
      // it is 3, as mpg123 takes 3 there for a legal position.
      for (int b = 0; b < 21; b++) right.sf_l[b] = (b + n) % (b >= 7 && b < 14 ? 3 : 8);
      stream += write_frame(f);
    }
    expect_as_mpg123(stream, 2, 22050, "intensity scale " + std::to_string(scale));
  }
}

// Block types in turn: long, start, mixed, short, stop, long, in both
// channels, with subblock gains, scale factor scales, preflag and scale
// factors shared between granules. The values next to the boundary of
// subbands 0 and 1 stay zero, where mpg123 reduces aliases in a mixed block
// and this decoder does not.
TEST_F(Mp3Test, BlockTypesAndMixedBlocksAsMpg123) {
  struct layout {
    int switching, type, mixed;
  };
  const layout sequence[] = {{0, 0, 0}, {1, 1, 0}, {1, 2, 1}, {1, 2, 0}, {1, 2, 1}, {1, 3, 0}, {0, 0, 0}};
  test_random r(99);
  std::string stream;
  // 32 kHz: the largest frames, room for four full granules.
  const int16_t* lb = mp3_long_bands[2];
  const int16_t* sb = mp3_short_bands[2];
  for (int n = 0; n < 21; n++) {
    frame_plan f = base_frame(1, 0, 0);
    f.sampling_index = 2;
    // Scale factors are shared only between two granules of long blocks.
    const layout& first = sequence[(n * 2) % 7];
    const layout& second = sequence[(n * 2 + 1) % 7];
    const bool any_short = (first.switching && first.type == 2) || (second.switching && second.type == 2);
    for (int ch = 0; ch < 2; ch++)
      for (int g = 0; g < 4; g++) f.scfsi[ch][g] = !any_short && ((n + g + ch) & 1);
    for (int gr = 0; gr < 2; gr++) {
      const layout& l = sequence[(n * 2 + gr) % 7];
      for (int ch = 0; ch < 2; ch++) {
        granule_plan& p = f.gr[gr][ch];
        MP3_GRANULE& g = p.g;
        g.global_gain = r.range(145, 160) + (l.type == 2 ? 12 : 0);
        g.scalefac_compress = r.range(0, 15);
        g.scalefac_scale = r.range(0, 1);
        g.count1table_select = r.range(0, 1);
        g.window_switching = l.switching;
        g.block_type = l.type;
        g.mixed_block = l.mixed;
        const int slen1 = mp3_slen[0][g.scalefac_compress], slen2 = mp3_slen[1][g.scalefac_compress];
        for (int b = 0; b < 21; b++) p.sf_l[b] = r.range(0, (1 << (b < 11 ? slen1 : slen2)) - 1);
        for (int b = 0; b < 12; b++)
          for (int w = 0; w < 3; w++) p.sf_s[b][w] = r.range(0, (1 << (b < 6 ? slen1 : slen2)) - 1);
        if (gr == 1 && !any_short)
          for (int grp = 0; grp < 4; grp++) {
            static const int start[5] = {0, 6, 11, 16, 21};
            if (f.scfsi[ch][grp])
              for (int b = start[grp]; b < start[grp + 1]; b++) p.sf_l[b] = f.gr[0][ch].sf_l[b];
          }
        if (l.type == 2) {
          for (int w = 0; w < 3; w++) g.subblock_gain[w] = r.range(0, 3);
          g.table_select[0] = 24;
          g.table_select[1] = 13;
          const int big = 3 * sb[10];
          for (int i = 0; i < big; i++) p.values[i] = r.next() % 3 ? r.range(-15, 15) : 0;
          for (int i = big; i < 3 * sb[12]; i++) p.values[i] = r.next() % 4 ? 0 : r.range(-1, 1);
          p.big_pairs = big / 2;
        } else {
          g.preflag = r.range(0, 1);
          fill_long(p, r, 320, 400, lb);
          if (l.switching) g.table_select[1] = 15, g.table_select[2] = 0;
        }
        if (l.type == 2 && l.mixed)
          for (int i = 10; i < 26; i++) p.values[i] = 0;
      }
    }
    stream += write_frame(f);
  }
  for (int channels : {2, 1}) expect_as_mpg123(stream, channels, 32000, std::to_string(channels) + " channels");
}

}  // namespace
