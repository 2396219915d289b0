// Decodes an MP3 file to raw PCM through the system's decoder, for tests and
// for comparison with other decoders.
//
//   mp3dec [-b 8|16] [-c 1|2] [-r rate] [-m] input.mp3 output.raw
//
// The output is 16-bit little-endian stereo at the stream's own rate unless
// asked otherwise; -m streams the file through the file layer instead of
// reading it into memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_str.h"
#include "sound/mp3/mp3.h"

static int usage() {
  std::fprintf(stderr, "usage: mp3dec [-b 8|16] [-c 1|2] [-r rate] [-m] input.mp3 output.raw\n");
  return 2;
}

// The system's form of a path: backslash separators.
static std::string system_path(const char* path) {
  std::string s = path;
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

int main(int argc, char** argv) {
  int bits = 16, channels = 2, rate = 0, flags = MP3_OPEN_MEMORY;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    const char* o = argv[i];
    if (!std::strcmp(o, "-m"))
      flags &= ~MP3_OPEN_MEMORY;
    else if (i + 1 < argc && !std::strcmp(o, "-b"))
      bits = std::atoi(argv[++i]);
    else if (i + 1 < argc && !std::strcmp(o, "-c"))
      channels = std::atoi(argv[++i]);
    else if (i + 1 < argc && !std::strcmp(o, "-r"))
      rate = std::atoi(argv[++i]);
    else
      return usage();
  }
  if (argc - i != 2) return usage();

  pk_error_init(nullptr);
  pk_list_init(nullptr);
  pk_str_init(nullptr);
  PK_IO_INIT io = {0, 0, nullptr, "mp3dec.ini"};
  pk_io_init(&io);

  const std::string input = system_path(argv[i]);
  PK_SND_FORMAT format{};
  format.bits = uint8_t(bits);
  format.channels = uint8_t(channels);
  format.lowest_rate = format.highest_rate = uint32_t(rate ? rate : 44100);
  MP3_DECODER* d = mp3_open(input.c_str(), flags, &format);
  if (d && !rate) {
    // The first frame's own rate.
    static const int rates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    const int own = rates[d->header.version][d->header.sampling_index];
    if (uint32_t(own) != format.highest_rate) {
      mp3_close(d);
      format.lowest_rate = format.highest_rate = uint32_t(own);
      d = mp3_open(input.c_str(), flags, &format);
    }
  }
  if (!d) {
    std::fprintf(stderr, "mp3dec: cannot open %s as Layer III\n", argv[i]);
    return 1;
  }
  FILE* out = std::fopen(argv[i + 1], "wb");
  if (!out) {
    mp3_close(d);
    std::fprintf(stderr, "mp3dec: cannot write %s\n", argv[i + 1]);
    return 1;
  }
  // Decoded in pieces of an odd size, so that reads cross frame ends. The
  // last read pads with silence; the sound itself is what the decoded frames
  // gave, 1152 or 576 samples each at the stream's rate.
  std::vector<uint8_t> pcm;
  static uint8_t buffer[4099];
  while (mp3_read(d, buffer, sizeof buffer)) pcm.insert(pcm.end(), buffer, buffer + sizeof buffer);
  pcm.insert(pcm.end(), buffer, buffer + sizeof buffer);
  const uint64_t samples = uint64_t(d->frame_count) * (d->header.version ? 1152 : 576);
  const uint64_t frames = samples * format.highest_rate / uint64_t(d->stream_rate ? d->stream_rate : 1);
  const size_t bytes = size_t(frames) * size_t(bits / 8 * channels);
  std::fwrite(pcm.data(), 1, bytes < pcm.size() ? bytes : pcm.size(), out);
  std::fclose(out);
  mp3_close(d);
  pk_io_deinit();
  pk_str_deinit();
  pk_list_deinit();
  pk_error_deinit();
  return 0;
}
