// libFuzzer target: the input is a language list file, loaded, each of its
// languages selected by number, and freed.
#include <cstdint>
#include <string>

#include "core/fuzz/harness.h"
#include "display/pk_dsp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  static std::string file;
  file = fuzz::write_scratch("fuzz.txt", data, size);
  PK_LANGUAGES* list = pk_dsp_language_load(file.c_str());
  if (!list) return 0;
  for (int n = 0; n < list->count; n++)
    if (list->languages[n]) pk_dsp_language_select(list, list->languages[n]->number);
  volatile bool chosen = pk_dsp_language_current(list) != nullptr;
  (void)chosen;
  pk_dsp_language_free(list);
  return 0;
}
