// libFuzzer target: the input is a WAV file, read through mmio whole (as a
// load) and piece by piece (as the timer stream reads it).
#include <cstdint>

#include "core/fuzz/harness.h"
#include "core/pk_mem.h"
#include "sound/pk_snd.h"

namespace {

volatile uint32_t sum;

void touch(const void* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) sum = sum + static_cast<const uint8_t*>(bytes)[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  const char* name = fuzz::write_scratch("fuzz.wav", data, size);
  UINT bytes = 0;
  WAVEFORMATEX* format = nullptr;
  BYTE* samples = nullptr;
  if (pk_snd_mmio_load(name, &bytes, &format, &samples) == 0) {
    touch(format, sizeof(WAVEFORMATEX) + format->cbSize);
    touch(samples, bytes);
    pk_mem_free(format);
    pk_mem_free(samples);
  }
  HMMIO handle;
  MMCKINFO riff{}, chunk{};
  if (pk_snd_mmio_open(name, &handle, &format, &riff) == 0) {
    if (pk_snd_mmio_find_data(handle, &chunk, &riff) == 0) {
      BYTE piece[777];
      UINT got = 0;
      while (pk_snd_mmio_read(handle, sizeof(piece), piece, &chunk, &got) == 0 && got) touch(piece, got);
    }
    pk_snd_mmio_close(handle, format);
  }
  return 0;
}
