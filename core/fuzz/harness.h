// What every fuzz target shares. The real library runs as in the program,
// with these differences: message boxes are answered at once, unseen; the
// memory manager is not started, so every block comes from the C heap, where
// the address sanitizer sees each one; the files a target hands the system
// are written to a scratch folder of the process; and exit() (a fatal error
// ends the program) ends only the input that reached it.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>

namespace fuzz {

// Starts the library's modules the way the program does (the file layer
// without a pack); idempotent, every target calls it first.
void start();

// Writes the bytes as the file `leaf` of the scratch folder and gives the
// file's name in the system's form, valid until the next call.
const char* write_scratch(const char* leaf, const uint8_t* data, size_t size);

// Runs body as a piece of the program, then cleanup (what the program's end
// would release). True when body ended the program: then, after cleanup, the
// blocks body took that nothing released are freed as well (the buffers of
// the functions the end cut short).
template <typename Body, typename Cleanup>
bool run(Body body, Cleanup cleanup);

// ---- behind run ----
extern std::jmp_buf exit_jump;
void program_begin();
void program_end(bool ended);
void release_leftovers();

template <typename Body, typename Cleanup>
bool run(Body body, Cleanup cleanup) {
  bool ended = setjmp(exit_jump) != 0;
  if (!ended) {
    program_begin();
    body();
  }
  program_end(ended);
  cleanup();
  if (ended) release_leftovers();
  return ended;
}

}  // namespace fuzz
