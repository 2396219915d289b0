// Both WAV readers over one table of files (formats, rates, extra chunks,
// cut and oversized headers), each file read beside sox's reading of it;
// every refused file refused with its message.
#include "sound/tests/snd_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace {

using W = wav_builder;

std::string pcm_data(int bytes) {
  std::string d(size_t(bytes), '\0');
  for (int i = 0; i < bytes; ++i) d[size_t(i)] = char((i * 37 + 11) & 0xFF);
  return d;
}

std::string fmt(int channels, uint32_t rate, int bits) { return W::fmt_body(1, channels, rate, bits); }

struct WaveCase {
  const char* name;
  std::string file;
  int read_code;   // -1: pk_snd_read_wave reads it
  bool mmio_reads;
  // What a reader that takes it gives: format and data bytes.
  int channels, bits;
  uint32_t rate;
  int data_bytes;
};

std::vector<WaveCase> cases() {
  std::string d = pcm_data(400);
  std::string header_cut = W().chunk("fmt ", fmt(2, 44100, 16)).chunk("data", d).file();
  std::string oversized = W().chunk("fmt ", fmt(1, 22050, 16)).chunk("data", d).file();
  oversized.replace(40, 4, W::le32(0x7FFFFFF0u));  // data size
  std::string huge_fmt = W().chunk("fmt ", fmt(1, 22050, 16)).chunk("data", d).file();
  huge_fmt.replace(16, 4, W::le32(0x7FFFFFF0u));
  std::string float_fmt = W::fmt_body(3, 1, 44100, 32) + W::le16(0);
  std::string extensible = W::fmt_body(0xFFFE, 2, 44100, 16) + W::le16(22) + std::string(22, 'x');
  std::string bad_count = W::fmt_body(2, 1, 22050, 4) + W::le16(100);
  std::string wide = fmt(2, 22050, 16);
  wide.replace(2, 2, W::le16(47362));  // channels
  wide.replace(14, 2, W::le16(63232));  // bits
  std::string bad_align = fmt(2, 22050, 16);
  bad_align.replace(12, 2, W::le16(2));
  return {
      {"pcm16 stereo 44100", W().chunk("fmt ", fmt(2, 44100, 16)).chunk("data", d).file(), -1,
       true, 2, 16, 44100, 400},
      {"pcm8 mono 11025", W().chunk("fmt ", fmt(1, 11025, 8)).chunk("data", d).file(), -1, true,
       1, 8, 11025, 400},
      {"pcm16 mono 22050", W().chunk("fmt ", fmt(1, 22050, 16)).chunk("data", d).file(), -1, true,
       1, 16, 22050, 400},
      {"pcm8 stereo 8000", W().chunk("fmt ", fmt(2, 8000, 8)).chunk("data", d).file(), -1, true,
       2, 8, 8000, 400},
      {"pcm16 stereo 48000 odd frames",
       W().chunk("fmt ", fmt(2, 48000, 16)).chunk("data", d.substr(0, 396)).file(), -1, true, 2,
       16, 48000, 396},
      {"format chunk of 18 bytes",
       W().chunk("fmt ", fmt(1, 44100, 16) + W::le16(0)).chunk("data", d).file(), -1, true, 1, 16,
       44100, 400},
      {"fact chunk before the data",
       W().chunk("fmt ", fmt(1, 22050, 16)).chunk("fact", W::le32(200)).chunk("data", d).file(),
       PK_SND_MSG_BAD_DATA, true, 1, 16, 22050, 400},
      {"LIST chunk before the format",
       W().chunk("LIST", "INFOISFT" + W::le32(5) + std::string("gen.\0\0", 6))
           .chunk("fmt ", fmt(2, 22050, 8))
           .chunk("data", d)
           .file(),
       PK_SND_MSG_NOT_WAVE, true, 2, 8, 22050, 400},
      {"odd chunk and its pad byte before the data",
       W().chunk("fmt ", fmt(1, 11025, 8)).chunk("junk", "abc").chunk("data", d).file(),
       PK_SND_MSG_BAD_DATA, true, 1, 8, 11025, 400},
      {"data cut short", header_cut.substr(0, header_cut.size() - 100), -1, true, 2, 16, 44100,
       300},
      {"data cut inside a frame", header_cut.substr(0, header_cut.size() - 101), -1, true, 2, 16,
       44100, 296},
      {"data size far past the end", oversized, -1, true, 1, 16, 22050, 400},
      {"format size far past the end", huge_fmt, PK_SND_MSG_BAD_DATA, false, 0, 0, 0, 0},
      {"format chunk too short", W().chunk("fmt ", fmt(1, 22050, 16).substr(0, 14)).chunk("data", d).file(),
       PK_SND_MSG_NOT_WAVE, false, 0, 0, 0, 0},
      {"header cut in the format", header_cut.substr(0, 30), PK_SND_MSG_NOT_WAVE, false, 0, 0, 0,
       0},
      {"big-endian RIFX", "RIFX" + header_cut.substr(4), PK_SND_MSG_NOT_RIFF, false, 0, 0, 0, 0},
      {"not a RIFF file", "MThd" + header_cut.substr(4), PK_SND_MSG_NOT_RIFF, false, 0, 0, 0, 0},
      {"RIFF of another form", "RIFF" + W::le32(4) + "AVI " + header_cut.substr(12),
       PK_SND_MSG_NOT_WAVE, false, 0, 0, 0, 0},
      {"no data chunk", W().chunk("fmt ", fmt(1, 22050, 16)).chunk("fact", W::le32(0)).file(),
       PK_SND_MSG_BAD_DATA, false, 0, 0, 0, 0},
      {"empty data chunk", W().chunk("fmt ", fmt(1, 22050, 16)).chunk("data", "").file(),
       PK_SND_MSG_BAD_DATA, true, 1, 16, 22050, 0},
      {"float samples", W().chunk("fmt ", float_fmt).chunk("data", d).file(), PK_SND_MSG_NOT_PCM,
       true, 1, 32, 44100, 400},
      {"extensible format", W().chunk("fmt ", extensible).chunk("data", d).file(),
       PK_SND_MSG_NOT_PCM, true, 2, 16, 44100, 400},
      {"extra format bytes past the chunk", W().chunk("fmt ", bad_count).chunk("data", d).file(),
       PK_SND_MSG_NOT_PCM, false, 0, 0, 0, 0},
      {"block size not a frame", W().chunk("fmt ", bad_align).chunk("data", d).file(),
       PK_SND_MSG_NOT_PCM, true, 2, 16, 22050, 400},
      {"channels and bits past any block", W().chunk("fmt ", wide).chunk("data", d).file(),
       PK_SND_MSG_NOT_PCM, true, 47362, 63232, 22050, 400},
      {"no channels", W().chunk("fmt ", fmt(0, 22050, 16)).chunk("data", d).file(),
       PK_SND_MSG_NOT_PCM, true, 0, 16, 22050, 400},
      {"empty file", "", PK_SND_MSG_NOT_RIFF, false, 0, 0, 0, 0},
  };
}

bool have_sox() { return std::system("command -v sox >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") == 0; }

// sox's reading of a file: its samples as raw bytes in the file's own
// encoding, and its format; false when sox refuses the file.
bool sox_read(const std::string& path, std::string* data, int* channels, int* bits,
              uint32_t* rate) {
  std::string raw = path + ".raw";
  if (std::system(("sox -V1 '" + path + "' -t raw '" + raw + "' 2>/dev/null").c_str()) != 0)
    return false;
  std::ifstream in(raw, std::ios::binary);
  *data = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  auto info = [&](const char* option) {
    FILE* p = popen(("soxi " + std::string(option) + " '" + path + "' 2>/dev/null").c_str(), "r");
    long v = -1;
    if (p && std::fscanf(p, "%ld", &v) != 1) v = -1;
    if (p) pclose(p);
    return v;
  };
  *channels = int(info("-c"));
  *bits = int(info("-b"));
  *rate = uint32_t(info("-r"));
  return true;
}

}  // namespace

class WaveReaders : public SoundTest {};

TEST_F(WaveReaders, BothReadersBesideSox) {
  bool sox = have_sox();
  if (!sox) ADD_FAILURE() << "sox is not installed (tools/setup.sh installs it)";
  ASSERT_EQ(start(), 1);
  for (const WaveCase& c : cases()) {
    SCOPED_TRACE(c.name);
    write_file("w.wav", c.file);
    // Through the file layer.
    PK_SOUND sound{};
    char name[] = "w.wav";
    sound.name = name;
    pk_error_code = -1;
    int read = pk_snd_read_wave(&sound);
    EXPECT_EQ(read, c.read_code < 0 ? 1 : 0);
    std::string read_data;
    if (read) {
      EXPECT_EQ(sound.format.wFormatTag, WAVE_FORMAT_PCM);
      EXPECT_EQ(sound.format.nChannels, c.channels);
      EXPECT_EQ(sound.format.wBitsPerSample, c.bits);
      EXPECT_EQ(sound.format.nSamplesPerSec, c.rate);
      EXPECT_EQ(sound.format.cbSize, 0);
      read_data.assign(reinterpret_cast<char*>(sound.data), sound.data_bytes);
      pk_mem_free(sound.data);
    } else {
      EXPECT_EQ(pk_error_code, c.read_code);
      EXPECT_STREQ(pk_error_text, "w.wav");
    }
    // Through mmio.
    UINT size = 0;
    WAVEFORMATEX* format = nullptr;
    BYTE* data = nullptr;
    int error = pk_snd_mmio_load("w.wav", &size, &format, &data);
    EXPECT_EQ(error == 0, c.mmio_reads) << error;
    std::string mmio_data;
    if (!error) {
      EXPECT_EQ(format->nChannels, c.channels);
      EXPECT_EQ(format->wBitsPerSample, c.bits);
      EXPECT_EQ(format->nSamplesPerSec, c.rate);
      mmio_data.assign(reinterpret_cast<char*>(data), size);
      if (format->wFormatTag == 0xFFFE) {
        ASSERT_EQ(format->cbSize, 22);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(format + 1), 22), std::string(22, 'x'));
      }
      pk_mem_free(format);
      pk_mem_free(data);
    } else {
      EXPECT_EQ(format, nullptr);
      EXPECT_EQ(data, nullptr);
    }
    if (read && !error) {
      // The file layer's reader keeps whole frames only.
      EXPECT_EQ(int(read_data.size()), c.data_bytes);
      EXPECT_EQ(mmio_data.substr(0, read_data.size()), read_data);
    }
    // sox reads what either reader takes as PCM, sample for sample.
    std::string sox_data;
    int channels, bits;
    uint32_t rate;
    if (sox && (read || (!error && c.read_code != PK_SND_MSG_NOT_PCM))) {
      ASSERT_TRUE(sox_read(dir_ + "/w.wav", &sox_data, &channels, &bits, &rate));
      EXPECT_EQ(channels, c.channels);
      EXPECT_EQ(bits, c.bits);
      EXPECT_EQ(rate, c.rate);
      EXPECT_EQ(sox_data, read ? read_data : mmio_data);
    }
  }
  PK_SOUND missing{};
  char name[] = "missing.wav";
  missing.name = name;
  EXPECT_EQ(pk_snd_read_wave(&missing), 0);
  EXPECT_EQ(pk_error_code, PK_SND_MSG_OPEN_WAVE);
  EXPECT_EQ(pk_snd_read_wave(nullptr), 0);
  EXPECT_EQ(pk_error_code, PK_SND_MSG_NULL_SOUND);
  UINT size;
  WAVEFORMATEX* format;
  BYTE* data;
  EXPECT_NE(pk_snd_mmio_load("missing.wav", &size, &format, &data), 0);
  EXPECT_EQ(pf_mmio_open_count(), 0) << "every road closes the file";
}
