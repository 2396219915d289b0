// libFuzzer target: the TGA reader over arbitrary bytes.
#include "display/fuzz/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_reader(pk_bit_decode_tga, data, size);
}
