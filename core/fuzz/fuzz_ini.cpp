// libFuzzer target: the input is an INI settings file. Keys of the sections
// the seeds hold are read as text, numbers and floats, with the file read at
// each call and then kept open; then one key is changed in place, others
// rewritten and added, and the file read again.
#include <cstdint>
#include <string>

#include "core/fuzz/harness.h"
#include "core/pk_io.h"

namespace {

const char* const sections[] = {"Application", "Display", "System", "Sect"};
const char* const keys[] = {"Language", "Title", "Resolution", "Key", "A"};

void read_all(const char* file) {
  char text[64];
  int number;
  float real;
  volatile int sum = 0;
  for (const char* section : sections)
    for (const char* key : keys) {
      sum = sum + pk_io_ini_get_string(section, key, text, sizeof text, file);
      sum = sum + pk_io_ini_get_int(section, key, &number, file);
      sum = sum + pk_io_ini_get_float(section, key, &real, file);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start();
  static std::string file;
  file = fuzz::write_scratch("fuzz.ini", data, size);
  pk_io_ini_set_mode(file.c_str(), QUIET_KEY_ON | QUIET_SECTION_ON);
  read_all(file.c_str());
  if (pk_io_ini_set_mode(file.c_str(), KEEP_OPEN)) {
    read_all(file.c_str());
    pk_io_ini_set_mode(file.c_str(), KEEP_CLOSE);
  }
  pk_io_ini_set_in_resource("Sect", "Key", "34", file.c_str());
  pk_io_ini_set_string("Display", "Resolution", "640x480", file.c_str());
  pk_io_ini_set_int("Sect", "New", 7, file.c_str());
  pk_io_ini_set_float("System", "A", 2.5f, file.c_str());
  read_all(file.c_str());
  return 0;
}
