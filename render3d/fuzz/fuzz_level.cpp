// libFuzzer target: the input is a level definition file, loaded with
// make-objects, advanced a few ticks and unloaded. The level code runs over
// the stand-ins below: files from memory, no pictures, no display; a fatal
// message returns to the target instead of ending the process, and the
// tables a fatal load leaves are released.
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/pk_io.h"
#include "render3d/engine.h"

namespace {

std::jmp_buf fatal_exit;
std::string def_text;
// Blocks of the engine still held: a fatal load leaves its line buffers.
std::set<void*> live;

}  // namespace

// A file layer over the fuzz input: the .def is the input, every other name
// is missing.
PK_IO_FILE* pk_io_fopen(const char* name, const char*) {
  if (std::strcmp(name, "fuzz.def") != 0) return nullptr;
  PK_IO_FILE* file = new PK_IO_FILE{};
  file->data = reinterpret_cast<unsigned char*>(def_text.data());
  file->size = int32_t(def_text.size());
  return file;
}
int pk_io_fclose(PK_IO_FILE* file) {
  delete file;
  return 0;
}
int pk_io_fgetc(PK_IO_FILE* file) { return file->position < file->size ? file->data[file->position++] : -1; }
size_t pk_io_fread(void* buffer, size_t item, size_t count, PK_IO_FILE* file) {
  size_t left = size_t(file->size - file->position), want = item * count;
  if (want > left) want = left;
  std::memcpy(buffer, file->data + file->position, want);
  file->position += int32_t(want);
  return item ? want / item : 0;
}

// The engine's services, with the fatal path returning to the target.
void* Engine_Malloc(size_t size, const char*) {
  void* block = std::calloc(1, size ? size : 1);
  live.insert(block);
  return block;
}
void Engine_Free(void* pointer) {
  if (!live.erase(pointer)) std::abort();  // freed twice, or never the engine's
  std::free(pointer);
}
void Engine_Error(const char*, ...) {}
void Engine_Fatal(const char*, ...) { std::longjmp(fatal_exit, 1); }
void Engine_Signal(int, int) {}
int Read_Line(PK_IO_FILE* file, char* buffer, size_t size) {
  size_t limit = size - 1 < size_t(READ_LINE_MAX) ? size - 1 : READ_LINE_MAX, length = 0;
  bool any = false;
  for (int c; (c = pk_io_fgetc(file)) >= 0;) {
    any = true;
    if (c == '\r') {
      pk_io_fgetc(file);
      break;
    }
    if (c < 32) continue;
    if (length >= limit) Engine_Fatal("line");
    buffer[length++] = char(c);
  }
  buffer[length] = 0;
  return any ? 0 : 1;
}

// No pictures: every texture load fails as a missing file does.
int16_t Loaded_Picture_Height, Loaded_Picture_Width, Loaded_Texture_Height, Loaded_Texture_Width;
int Load_Texture(uint32_t*, const char*, int) { return 0; }
void Delete_Texture(uint32_t) {}
void Load_Background_Bitmap(const char*) {}
void Unload_Background(void) {}
void Play_Sample(int) {}
FILE* pf_fopen(const char*, const char*) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  def_text.assign(reinterpret_cast<const char*>(data), size);
  Engine_Settings = Engine_Settings_Initial;
  Last_Object = 0;
  bool fatal = true;
  if (setjmp(fatal_exit) == 0) {
    if (Load_Level("fuzz.def", nullptr, 1) == 0) {
      for (int tick = 0; tick < 50; tick++) {
        Update_Animated_Bitmaps(0.9);
        Update_Moving_Cells(0.9);
        Update_Animated_Objects(0.9);
      }
      for (int i = 0; i < Animation_Count && i < 4; i++)
        if (Last_Object >= 1 && animated_bitmap_index[i].kind == 1) asign_animation_to_object(1, i, 2, 0);
      Update_Animated_Bitmaps(100);
    }
    fatal = false;
  }
  Unload_Level();
  // Only a load that ended on a fatal message may leave blocks behind.
  if (!fatal && !live.empty()) std::abort();
  for (void* block : live) std::free(block);
  live.clear();
  return 0;
}
