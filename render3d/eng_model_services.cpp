// The engine's services that the game uses too: allocation, the error box,
// the quit request, the text-line reader and the empty hooks.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/pk_dsp.h"
#include "render3d/engine.h"

namespace {

constexpr size_t ERROR_TEXT_SIZE = 500;

void error_text(char (&text)[ERROR_TEXT_SIZE], const char* format, va_list args) {
  int prefix = std::snprintf(text, sizeof text, "Error: ");
  std::vsnprintf(text + prefix, sizeof text - size_t(prefix), format, args);
}

void error_box(const char* format, va_list args) {
  char text[ERROR_TEXT_SIZE];
  error_text(text, format, args);
  pk_dsp_message_box(text, "Error", 0);
  pk_dsp_quit();
}

}  // namespace

void* Engine_Malloc(size_t size, const char* label) {
  void* block = pk_mem_malloc(size);
  if (!block) {
    Engine_Error("Can't allocate more memory");
    return nullptr;
  }
  std::memset(block, 0, size);
  pk_mem_name(block, label);
  return block;
}

void Engine_Free(void* pointer) {
  if (!pointer) {
    Engine_Error("Trying to free a NULL pointer");
    return;
  }
  pk_mem_free(pointer);
}

void Engine_Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  error_box(format, args);
  va_end(args);
}

// The program cannot go on (a level that cannot load, a table full): the
// message reaches Warning.txt and stderr whether or not a box may show, and
// the exit code says it failed.
void Engine_Fatal(const char* format, ...) {
  char text[ERROR_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  error_text(text, format, args);
  va_end(args);
  pk_dsp_message_exit(text, "Error");
  std::exit(1);
}

void Engine_Quit(void) { pk_dsp_quit(); }

void Engine_Signal(int, int) {}

int Read_Line(PK_IO_FILE* file, char* buffer, size_t size) {
  // Characters the buffer takes besides its terminator.
  size_t limit = size ? size - 1 : 0;
  if (limit > size_t(READ_LINE_MAX)) limit = READ_LINE_MAX;
  size_t length = 0;
  bool read_any = false;
  for (;;) {
    int c = pk_io_fgetc(file);
    if (c < 0) break;
    read_any = true;
    if (c == '\r') {
      pk_io_fgetc(file);
      break;
    }
    if (c < 32) continue;
    if (length >= limit) Engine_Fatal("ERROR : Line is too long! ( maximun 9999 )");
    buffer[length++] = char(c);
  }
  if (size) buffer[length] = 0;
  return read_any ? 0 : 1;
}
