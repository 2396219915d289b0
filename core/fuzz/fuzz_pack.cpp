// libFuzzer target: the input is a resource pack. The file layer starts with
// it, then every entry the seeds hold is looked up, read through each of the
// byte functions and closed, and one read as settings; the layer ends,
// giving the pack back.
#include <cstdint>
#include <cstdio>

#include "core/fuzz/harness.h"
#include "core/pk_io.h"

namespace {

const char* const names[] = {"A", "DATA\\TEXTS.TXT", "data\\levels.txt", "LEVEL\\BUG.MAP", "gfx\\b.png"};

void read_entry(const char* name) {
  PK_IO_FILE* f = pk_io_fopen(name, "rb");
  if (!f) return;
  unsigned char buffer[64];
  char line[16];
  volatile unsigned sum = 0;
  pk_io_fread(buffer, 1, 5, f);
  sum = sum + unsigned(pk_io_fgetc(f));
  if (pk_io_fgets(line, sizeof line, f)) sum = sum + unsigned(line[0]);
  long at = pk_io_ftell(f);
  pk_io_fseek(f, 0, SEEK_END);
  long end = pk_io_ftell(f);
  pk_io_fseek(f, end / 2, SEEK_SET);
  while (pk_io_fread(buffer, 3, sizeof buffer / 3, f) > 0) sum = sum + buffer[0];
  sum = sum + unsigned(pk_io_feof(f));
  pk_io_fseek(f, at, SEEK_SET);
  while (pk_io_fgets(line, sizeof line, f)) sum = sum + unsigned(line[0]);
  pk_io_rewind(f);
  for (int c; (c = pk_io_fgetc(f)) >= 0;) sum = sum + unsigned(c);
  pk_io_fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  static PK_IO_INIT init = {0, 0, nullptr, nullptr};
  init.pack_name = fuzz::write_scratch("fuzz.dat", data, size);
  pk_io_deinit();
  if (pk_io_init(&init)) {
    for (const char* name : names) {
      read_entry(name);
      pk_io_exists(name, 1);
    }
    // Settings read from an entry; writing one is refused.
    char title[32];
    pk_io_ini_get_string("Application", "Title", title, sizeof title, names[1]);
    pk_io_ini_set_in_resource("Application", "Title", "Zuzz", names[1]);
  }
  pk_io_deinit();
  return 0;
}
