// The stand-ins the level fuzz targets run the level code over: files from
// memory, no pictures, no display; a fatal message returns to the target
// instead of ending the process, and every engine block is tracked so the
// target can check for leaks and release what a fatal load leaves.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/pk_io.h"
#include "render3d/engine.h"

namespace fuzz {

inline std::jmp_buf fatal_exit;
// Blocks of the engine still held.
inline std::set<void*> live;

// The file the name stands for, or null for a missing file; the target sets it.
inline const std::string* (*file_named)(const char* name) = nullptr;

// After a load and unload: only a load that ended on a fatal message may leave
// blocks behind. Releases them.
inline void check_and_release(bool fatal) {
  if (!fatal && !live.empty()) std::abort();
  for (void* block : live) std::free(block);
  live.clear();
}

}  // namespace fuzz

PK_IO_FILE* pk_io_fopen(const char* name, const char*) {
  const std::string* text = fuzz::file_named ? fuzz::file_named(name) : nullptr;
  if (!text) return nullptr;
  PK_IO_FILE* file = new PK_IO_FILE{};
  file->data = reinterpret_cast<unsigned char*>(const_cast<char*>(text->data()));
  file->size = int32_t(text->size());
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

void* Engine_Malloc(size_t size, const char*) {
  void* block = std::calloc(1, size ? size : 1);
  fuzz::live.insert(block);
  return block;
}
void Engine_Free(void* pointer) {
  if (!fuzz::live.erase(pointer)) std::abort();  // freed twice, or never the engine's
  std::free(pointer);
}
void Engine_Error(const char*, ...) {}
void Engine_Fatal(const char*, ...) { std::longjmp(fuzz::fatal_exit, 1); }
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
