// The decoder beside mpg123 on the same files: encoded by lame from our own
// signals, and written by the tests' own writer for what lame never writes.
#include "sound/tests/mp3_support.h"

namespace {

struct lame_case {
  const char* name;
  Signal signal;
  int channels;  // of the WAV
  const char* options;
};

// CBR and VBR, mono, stereo, joint stereo, dual channel, MPEG-1 and MPEG-2
// rates, short blocks forced by clicks, with and without CRC.
const lame_case lame_cases[] = {
    {"stereo_128", Signal::Chord, 2, "-b 128 -m s"},
    {"joint_96", Signal::Noise, 2, "-b 96 -m j"},
    {"forced_ms", Signal::Chord, 2, "-b 112 -m f"},
    {"dual", Signal::Chord, 2, "-b 160 -m d"},
    {"mono_64", Signal::Chord, 1, "-b 64 -m m"},
    {"vbr", Signal::Noise, 2, "-V 2"},
    {"vbr_best_joint", Signal::Chord, 2, "-V 0 -m j"},
    {"crc", Signal::Chord, 2, "-b 160 -p"},
    {"rate_48", Signal::Noise, 2, "-b 192 --resample 48"},
    {"rate_32", Signal::Chord, 2, "-b 96 --resample 32"},
    {"rate_24", Signal::Chord, 2, "-b 64 --resample 24"},
    {"rate_22", Signal::Noise, 2, "-b 56 --resample 22.05 -p"},
    {"rate_16_mono", Signal::Chord, 1, "-b 32 --resample 16"},
    {"clicks_stereo", Signal::Clicks, 2, "-b 128"},
    {"clicks_lsf", Signal::Clicks, 1, "-b 48 --resample 22.05"},
    {"clicks_vbr", Signal::Clicks, 2, "-V 4 -m j"},
    {"loud_320", Signal::Noise, 2, "-b 320"},
    {"low_8", Signal::Noise, 1, "-b 8 --resample 16"},
};

class LameCompare : public Mp3Test, public ::testing::WithParamInterface<lame_case> {};

TEST_P(LameCompare, DecodesAsMpg123Within2Lsb) {
  const lame_case& c = GetParam();
  write_bytes("in.wav", wav_file(44100, c.channels, signal(c.signal, 44100, c.channels, 1.5)));
  ASSERT_TRUE(run(std::string("lame -t --quiet ") + c.options + " in.wav in.mp3")) << "lame " << c.options;
  for (int channels : {2, 1}) {
    const std::vector<int16_t> ref = reference("in.mp3", channels);
    for (int flags : {MP3_OPEN_MEMORY, 0}) {
      const decoded ours = decode_file("in.mp3", channels, 44100, flags);
      ASSERT_TRUE(ours.opened);
      // Again at the stream's own rate: no resampling.
      const decoded native = decode_file("in.mp3", channels, ours.stream_rate, flags);
      SCOPED_TRACE(testing::Message() << c.name << ", " << channels << " channels, flags " << flags);
      ASSERT_EQ(native.pcm.size(), ref.size());
      EXPECT_LE(max_difference(native.pcm, ref), 2);
      EXPECT_GT(rms(ref), 100.0) << "the signal came through";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LameCompare, ::testing::ValuesIn(lame_cases),
                         [](const testing::TestParamInfo<lame_case>& i) { return std::string(i.param.name); });

// The command-line decoder gives what the decoder gives, file by file.
TEST_F(Mp3Test, DecodeToolWritesTheDecodersPcm) {
  write_bytes("in.wav", wav_file(44100, 2, signal(Signal::Chord, 44100, 2, 0.5)));
  ASSERT_TRUE(run("lame -t --quiet -b 48 --resample 24 in.wav in.mp3"));
  const std::string tool = std::string(PK_BINARY_DIR) + "/mp3dec";
  for (const char* how : {"", "-m", "-c 1", "-b 8 -r 48000"}) {
    ASSERT_TRUE(run(tool + " " + how + " in.mp3 out.raw")) << how;
    const std::string out = read_bytes("out.raw");
    const int channels = std::string(how) == "-c 1" ? 1 : 2;
    if (std::string(how) == "-b 8 -r 48000") {
      EXPECT_EQ(out.size(), size_t(decode_file("in.mp3", 2, 48000).pcm.size())) << "a byte a sample";
      continue;
    }
    EXPECT_EQ(samples_of(out), decode_file("in.mp3", channels, 24000).pcm) << how;
  }
  EXPECT_FALSE(run(tool + " missing.mp3 out.raw"));
  EXPECT_FALSE(run(tool + " -b 12 in.mp3 out.raw"));
}

// lame at 8, 11.025 and 12 kHz writes MPEG 2.5, and with --freeformat a
// stream of bitrate index 0; a Layer I frame is written by hand.
TEST_F(Mp3Test, RefusesMpeg25FreeFormatAndLayerI) {
  const PK_SND_FORMAT f = format(16, 2, 44100);
  write_bytes("in.wav", wav_file(44100, 2, signal(Signal::Chord, 44100, 2, 0.3)));
  ASSERT_TRUE(run("lame -t --quiet -b 32 --resample 11.025 in.wav mpeg25.mp3"));
  ASSERT_TRUE(run("lame -t --quiet --freeformat -b 200 in.wav free.mp3"));
  MP3_DECODER d{};
  for (const char* name : {"mpeg25.mp3", "free.mp3"}) EXPECT_EQ(mp3_open(name, MP3_OPEN_MEMORY, &f), nullptr) << name;

  // The frame search's own answers.
  auto search = [&](const std::string& bytes) {
    write_bytes("search.bin", bytes);
    PK_IO_FILE* file = pk_io_fopen("search.bin", "rb");
    d.stream = file;
    d.read = mp3_file_read;
    const int rc = mp3_find_frame(&d);
    pk_io_fclose(file);
    return rc;
  };
  EXPECT_EQ(search(read_bytes("mpeg25.mp3")), MP3_ERR_MPEG25);
  EXPECT_EQ(search(read_bytes("free.mp3")), MP3_ERR_FREE_FORMAT);
  const std::string layer1("\xFF\xFE\x54\x00", 4);  // an ID3v2 UTF-16 text starts so
  EXPECT_EQ(search(std::string(3, '\0') + layer1 + std::string(400, '\0')), MP3_ERR_LAYER1);
  write_bytes("layer1.mp3", layer1 + std::string(400, '\0'));
  EXPECT_EQ(mp3_open("layer1.mp3", MP3_OPEN_MEMORY, &f), nullptr);
}

}  // namespace
