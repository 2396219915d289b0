// libFuzzer target: the input is an MP3 file after one byte of settings. The
// decoder opens it, reads a good stretch of it in pieces of several sizes
// and closes it.
//
//   byte 0: bit 0 read whole into memory, bit 1 loop, bit 2 8-bit output,
//           bit 3 mono output, bits 4-5 output rate (44100, 22050, 11025,
//           48000), bits 6-7 the size of the reads
#include <cstdint>
#include <cstring>

#include "core/fuzz/harness.h"
#include "sound/mp3/mp3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  const char* name = fuzz::write_scratch("input.mp3", data + 1, size - 1);
  static const uint32_t rates[4] = {44100, 22050, 11025, 48000};
  static const uint32_t pieces[4] = {7, 333, 4410, 17640};
  PK_SND_FORMAT format{};
  format.bits = (settings & 4) ? 8 : 16;
  format.channels = (settings & 8) ? 1 : 2;
  format.lowest_rate = format.highest_rate = rates[(settings >> 4) & 3];
  const int flags = (settings & 1 ? MP3_OPEN_MEMORY : 0) | (settings & 2 ? MP3_OPEN_LOOP : 0);
  MP3_DECODER* decoder = nullptr;
  fuzz::run(
      [&] {
        decoder = mp3_open(name, flags, &format);
        if (!decoder) return;
        static uint8_t buffer[17640];
        const uint32_t piece = pieces[settings >> 6];
        // Half a second of output, or less once the stream has ended.
        for (uint32_t done = 0; done < 50000; done += piece)
          if (!mp3_read(decoder, buffer, piece) && !(flags & MP3_OPEN_LOOP)) break;
        mp3_set_balance(decoder, -40);
        mp3_read(decoder, buffer, 1000);
      },
      [&] {
        mp3_close(decoder);
        decoder = nullptr;
      });
  return 0;
}
