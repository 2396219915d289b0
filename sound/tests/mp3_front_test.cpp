// The decoder's public face: opening (formats, files, tags), reading in any
// pieces, the end with and without looping, rate conversion, output formats,
// volume and balance.
#include "sound/tests/mp3_support.h"

namespace {

// A lame file of our chord, 44.1 kHz stereo, and the frames it holds.
std::string lame_file(const char* name, const char* options = "-b 128", double seconds = 0.5, int channels = 2) {
  write_bytes("src.wav", wav_file(44100, channels, signal(Signal::Chord, 44100, channels, seconds)));
  EXPECT_TRUE(run(std::string("lame -t --quiet ") + options + " src.wav " + name));
  return read_bytes(name);
}

// The frames of a stream of Layer III frames, walked by their headers.
int count_frames(const std::string& s) {
  int n = 0;
  for (size_t at = 0; at + 4 <= s.size(); n++) {
    const uint8_t* h = reinterpret_cast<const uint8_t*>(s.data()) + at;
    const int mpeg1 = (h[1] >> 3) & 1;
    const int kbps = mp3_bitrates[mpeg1][0][h[2] >> 4];
    const int rate = mp3_sample_rates[mpeg1][(h[2] >> 2) & 3];
    at += size_t(kbps * (mpeg1 ? 144000 : 72000) / rate + ((h[2] >> 1) & 1));
    if (at > s.size()) break;
  }
  return n;
}

// Frames of silence: every granule empty, MPEG-2 16 kHz mono at 8 kbit/s
// (36 bytes a frame).
std::string silent_frames(int count, int main_data_begin = 0) {
  std::string s;
  for (int i = 0; i < count; i++) {
    frame_plan f;
    f.mpeg1 = 0;
    f.sampling_index = 2;
    f.bitrate_index = 1;
    f.mode = 3;
    f.main_data_begin = main_data_begin;
    f.gr[0][0].partitions = {{6, 0}, {5, 0}, {5, 0}, {5, 0}};
    s += write_frame(f);
  }
  return s;
}

// Everything a decoder gives in reads of `piece` bytes, up to `total`.
std::string read_all(MP3_DECODER* d, size_t piece, size_t total, int* last = nullptr) {
  std::string out, buffer(piece, '\0');
  int more = 1;
  while (out.size() < total) {
    more = mp3_read(d, buffer.data(), uint32_t(piece));
    out += buffer;
  }
  if (last) *last = more;
  out.resize(total);
  return out;
}

TEST_F(Mp3Test, OpenRefusesWhatItCannotDecode) {
  const std::string good = lame_file("good.mp3");
  write_bytes("layer2.mp3", std::string("\xFF\xFD\x94\x00", 4) + std::string(600, '\0') + good);
  write_bytes("junk.mp3", std::string(50, 'x'));
  struct refusal {
    const char* file;
    int bits, channels, rate;
  };
  const refusal cases[] = {
      {"good.mp3", 12, 2, 44100}, {"good.mp3", 16, 3, 44100}, {"good.mp3", 8, 0, 44100},
      {"good.mp3", 16, 2, 0},     {"missing.mp3", 16, 2, 44100},
      {"junk.mp3", 16, 2, 44100},     // no frame at all, and shorter than a tag
      {"layer2.mp3", 16, 2, 44100},  // a Layer II first frame
  };
  for (const refusal& c : cases)
    for (int flags : {0, MP3_OPEN_MEMORY}) {
      const PK_SND_FORMAT f = format(c.bits, c.channels, c.rate);
      EXPECT_EQ(mp3_open(c.file, flags, &f), nullptr) << c.file << " " << c.bits << "/" << c.channels << "/"
                                                      << c.rate;
    }
  const PK_SND_FORMAT f = format(16, 2, 44100);
  MP3_DECODER* d = mp3_open("good.mp3", MP3_OPEN_MEMORY, &f);
  ASSERT_NE(d, nullptr);
  mp3_close(d);
  mp3_close(nullptr);
}

TEST_F(Mp3Test, Id3TagsAtBothEnds) {
  const std::string audio = lame_file("plain.mp3");
  const PK_SND_FORMAT f = format(16, 2, 44100);

  // No tag: empty texts. A file shorter than a tag opens too, with none.
  write_bytes("tiny.mp3", silent_frames(2));
  for (const char* name : {"plain.mp3", "tiny.mp3"}) {
    MP3_DECODER* d = mp3_open(name, 0, &f);
    ASSERT_NE(d, nullptr) << name;
    for (const char* text : {mp3_get_title(d), mp3_get_artist(d), mp3_get_album(d), mp3_get_year(d)})
      EXPECT_STREQ(text, "") << name;
    mp3_close(d);
  }

  // Full fields come back whole and end where the field ends.
  std::string tag = "TAG" + std::string(30, 'T') + std::string(30, 'A') + "Album" + std::string(25, '\0') + "2026" +
                    std::string(30, 'C') + "\x05";
  ASSERT_EQ(tag.size(), 128u);
  // An ID3v2 tag before the audio whose UTF-16 text starts FF FE, which read
  // as a frame header is Layer I.
  std::string text = "\x01\xFF\xFE" + std::string("T\0i\0t\0l\0e\0", 10);
  std::string frame = "TIT2" + std::string("\0\0\0", 3) + char(text.size()) + std::string("\0\0", 2) + text;
  std::string id3v2 = "ID3\x03" + std::string("\0\0\0\0\0", 5) + char(frame.size()) + frame;
  write_bytes("tagged.mp3", id3v2 + audio + tag);
  for (int flags : {0, MP3_OPEN_MEMORY}) {
    MP3_DECODER* d = mp3_open("tagged.mp3", flags, &f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(mp3_get_title(d)), std::string(30, 'T'));
    EXPECT_EQ(std::string(mp3_get_artist(d)), std::string(30, 'A'));
    EXPECT_STREQ(mp3_get_album(d), "Album");
    EXPECT_STREQ(mp3_get_year(d), "2026");
    mp3_close(d);
  }
  // The tags change nothing of the sound, also after a rewind.
  const decoded plain = decode_file("plain.mp3", 2, 44100);
  const decoded tagged = decode_file("tagged.mp3", 2, 44100);
  EXPECT_EQ(tagged.pcm, plain.pcm);
}

TEST_F(Mp3Test, AnyPiecesGiveTheSameBytes) {
  lame_file("a.mp3", "-b 96 -m j", 0.7);
  const PK_SND_FORMAT f = format(16, 2, 44100);
  std::string whole;
  for (int flags : {MP3_OPEN_MEMORY, 0})
    for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(65536)}) {
      MP3_DECODER* d = mp3_open("a.mp3", flags, &f);
      ASSERT_NE(d, nullptr);
      const std::string bytes = read_all(d, piece, 70000);
      mp3_close(d);
      if (whole.empty()) whole = bytes;
      EXPECT_EQ(bytes, whole) << "pieces of " << piece << ", flags " << flags;
    }
}

TEST_F(Mp3Test, EndPadsWithSilenceLoopStartsOver) {
  const std::string file = lame_file("e.mp3", "-b 128", 0.2);
  const int frames = count_frames(file);
  const size_t length = size_t(frames) * 1152 * 4;
  for (int bits : {16, 8}) {
    const PK_SND_FORMAT f = format(bits, 2, 44100);
    const size_t bytes = length * size_t(bits) / 16;
    const char silence = bits == 8 ? char(0x80) : 0;
    MP3_DECODER* d = mp3_open("e.mp3", MP3_OPEN_MEMORY, &f);
    ASSERT_NE(d, nullptr);
    int last = 1;
    const std::string once = read_all(d, bytes + 100, bytes + 100, &last);
    EXPECT_EQ(last, 0) << "the read past the end ends";
    EXPECT_EQ(d->frame_count, frames) << "the last frame, ending at the file's end, is decoded";
    EXPECT_EQ(once.substr(bytes), std::string(100, silence));
    std::string more(500, '\x55');
    EXPECT_EQ(mp3_read(d, more.data(), 500), 0);
    EXPECT_EQ(more, std::string(500, silence)) << "and stays ended";
    mp3_close(d);

    d = mp3_open("e.mp3", MP3_OPEN_MEMORY | MP3_OPEN_LOOP, &f);
    ASSERT_NE(d, nullptr);
    const std::string twice = read_all(d, 999, 2 * bytes + 10, &last);
    EXPECT_EQ(last, 1) << "a looping stream goes on";
    EXPECT_EQ(twice.substr(0, bytes), once.substr(0, bytes));
    EXPECT_EQ(twice.substr(bytes, bytes), once.substr(0, bytes)) << "the second pass is the first again";
    mp3_close(d);
  }

  // A file cut inside its last frame: that frame is dropped.
  write_bytes("cut.mp3", file.substr(0, file.size() - 40));
  const decoded cut = decode_file("cut.mp3", 2, 44100);
  EXPECT_EQ(cut.pcm.size(), size_t(frames - 1) * 1152 * 2);
}

// Frames that only ever fill the reservoir give no sound; with looping on,
// a pass without sound ends the stream instead of starting over for ever.
TEST_F(Mp3Test, StreamWithoutSoundEndsEvenWhenLooping) {
  write_bytes("start.mp3", silent_frames(1, 20));
  write_bytes("starts.mp3", silent_frames(3, 200));
  for (const char* name : {"start.mp3", "starts.mp3"}) {
    const PK_SND_FORMAT f = format(16, 1, 16000);
    MP3_DECODER* d = mp3_open(name, MP3_OPEN_MEMORY | MP3_OPEN_LOOP, &f);
    ASSERT_NE(d, nullptr) << name;
    std::string buffer(5000, '\x55');
    EXPECT_EQ(mp3_read(d, buffer.data(), 5000), 0) << name;
    EXPECT_EQ(buffer, std::string(5000, '\0'));
    mp3_close(d);
  }
  // main_data_begin 0 after the start gives sound at once.
  write_bytes("zero.mp3", silent_frames(3, 0));
  const decoded zero = decode_file("zero.mp3", 1, 16000);
  EXPECT_EQ(zero.pcm.size(), 3u * 576);
}

TEST_F(Mp3Test, RateConversionRepeatsOrDropsSamples) {
  // 22.05 kHz at 44.1 kHz: every sample twice.
  lame_file("r22.mp3", "-b 64 --resample 22.05", 0.5);
  const decoded native = decode_file("r22.mp3", 2, 22050);
  const decoded doubled = decode_file("r22.mp3", 2, 44100);
  ASSERT_EQ(doubled.pcm.size() / 2 / 2, native.pcm.size() / 2);
  for (size_t i = 0; i + 3 < doubled.pcm.size(); i += 4) {
    ASSERT_EQ(doubled.pcm[i], native.pcm[i / 2]) << i;
    ASSERT_EQ(doubled.pcm[i + 2], native.pcm[i / 2]) << i;
  }
  // 48 kHz at 44.1 kHz: the nearest earlier sample of a 16.16 phase carried
  // from granule to granule.
  lame_file("r48.mp3", "-b 128 --resample 48", 0.5);
  const decoded source = decode_file("r48.mp3", 2, 48000);
  const decoded dropped = decode_file("r48.mp3", 2, 44100);
  const uint32_t step = uint32_t(48000ull * 65536 / 44100);
  std::vector<int16_t> expected;
  uint32_t phase = 0;
  for (size_t granule = 0; granule < source.pcm.size() / 1152; granule++) {
    for (; phase < 576u << 16; phase += step)
      for (int c = 0; c < 2; c++) expected.push_back(source.pcm[granule * 1152 + (phase >> 16) * 2 + c]);
    phase -= 576u << 16;
  }
  ASSERT_GE(dropped.pcm.size(), expected.size() - 4);
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + long(dropped.pcm.size() - 4), dropped.pcm.begin()));
  // 11.025 kHz output: a granule of 32 kHz fills far more than the buffer
  // a 16 kHz rule would give.
  lame_file("r32.mp3", "-b 96 --resample 32", 0.3);
  const decoded low = decode_file("r32.mp3", 2, 11025);
  EXPECT_NEAR(double(low.pcm.size()), double(decode_file("r32.mp3", 2, 32000).pcm.size()) * 11025 / 32000, 8);
}

TEST_F(Mp3Test, OutputFormatsVolumeAndBalance) {
  lame_file("st.mp3", "-b 128", 0.3);
  lame_file("mono.mp3", "-b 64", 0.3, 1);
  auto decode = [&](const char* name, int bits, int channels, int volume, int balance) {
    const PK_SND_FORMAT f = format(bits, channels, 44100);
    MP3_DECODER* d = mp3_open(name, MP3_OPEN_MEMORY, &f);
    EXPECT_NE(d, nullptr);
    mp3_set_volume(d, volume);
    mp3_set_balance(d, balance);
    std::string out = read_all(d, 5000, 40000);
    mp3_close(d);
    return out;
  };
  const std::vector<int16_t> full = samples_of(decode("st.mp3", 16, 2, 100, 0));
  // 8-bit samples are the 16-bit ones shifted to unsigned.
  const std::string bytes8 = decode("st.mp3", 8, 2, 100, 0);
  for (size_t i = 0; i < full.size(); i++)
    ASSERT_EQ(uint8_t(bytes8[i]), uint8_t(((full[i] + 0x8000) & 0xFFFF) >> 8)) << i;
  const std::vector<int16_t> left_only = samples_of(decode("st.mp3", 16, 2, 100, -100));
  const std::vector<int16_t> half_left = samples_of(decode("st.mp3", 16, 2, 100, 50));
  const std::vector<int16_t> quiet = samples_of(decode("st.mp3", 16, 2, 50, 0));
  for (size_t i = 0; i + 1 < full.size(); i += 2) {
    ASSERT_EQ(left_only[i], full[i]);
    ASSERT_EQ(left_only[i + 1], 0) << "balance -100 silences the right";
    ASSERT_NEAR(half_left[i], full[i] / 2, 1) << "balance 50 halves the left";
    ASSERT_EQ(half_left[i + 1], full[i + 1]);
    ASSERT_NEAR(quiet[i], full[i] / 2, 1);
  }
  const std::vector<int16_t> mono = samples_of(decode("mono.mp3", 16, 2, 100, 0));
  for (size_t i = 0; i + 1 < mono.size(); i += 2) ASSERT_EQ(mono[i], mono[i + 1]) << "one channel on both sides";
  EXPECT_GT(rms(mono), 100.0);
}

// Empty granules after sound: the first gives the decaying overlap and the
// synthesis history, and from the third on the output is exactly silent.
TEST_F(Mp3Test, SilenceAfterSoundDecaysToZeros) {
  std::string stream = lame_file("loud.mp3", "-b 128", 0.3);
  frame_plan empty;
  empty.bitrate_index = 1;
  for (int i = 0; i < 4; i++) stream += write_frame(empty);
  write_bytes("fade.mp3", stream);
  const decoded loud = decode_file("loud.mp3", 2, 44100);
  const decoded fade = decode_file("fade.mp3", 2, 44100);
  ASSERT_EQ(fade.pcm.size(), loud.pcm.size() + 4 * 1152 * 2);
  const size_t tail = loud.pcm.size();
  EXPECT_TRUE(std::equal(loud.pcm.begin(), loud.pcm.end(), fade.pcm.begin()));
  const std::vector<int16_t> first(fade.pcm.begin() + long(tail), fade.pcm.begin() + long(tail + 1152));
  EXPECT_GT(rms(first), 1.0) << "the overlap sounds on";
  for (size_t i = tail + 2 * 1152; i < fade.pcm.size(); i++) ASSERT_EQ(fade.pcm[i], 0) << i - tail;
}

TEST_F(Mp3Test, ClipsAndTruncatesTowardZero) {
  struct c {
    float in;
    int16_t out;
  } cases[] = {{32767.9f, 32767}, {40000.0f, 32767}, {-32768.5f, -32768}, {-1e9f, -32768},
               {-1.9f, -1},       {1.9f, 1},         {-32767.5f, -32767}, {0.4f, 0}};
  for (const c& k : cases) EXPECT_EQ(mp3_clip(k.in), k.out) << k.in;
}

}  // namespace
