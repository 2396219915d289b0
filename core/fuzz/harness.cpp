#include "core/fuzz/harness.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "core/pk_str.h"
#include "platform/pf_file.h"
#include "platform/win_msgbox.h"
#include "platform/win_user.h"

// Pictures and tables the size a hostile header asks for are refused as on a
// machine short of memory, instead of costing seconds per input; failure
// paths get exercised that way.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=32:detect_leaks=1";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace fuzz {

std::jmp_buf exit_jump;

namespace {

bool exit_armed = false;

// ---- the blocks a piece of the program took and still holds ----
// An open-addressed set of addresses; it allocates nothing itself.
constexpr size_t TAKEN_SLOTS = size_t(1) << 14;
uintptr_t taken[TAKEN_SLOTS];
size_t taken_count = 0;
bool recording = false;  // new blocks go into the set
bool overflowed = false;

size_t slot_of(uintptr_t p) { return (p >> 4) * 0x9E3779B97F4A7C15ull >> 48 & (TAKEN_SLOTS - 1); }

void taken_add(uintptr_t p) {
  if (taken_count >= TAKEN_SLOTS / 2) {
    overflowed = true;
    return;
  }
  size_t i = slot_of(p);
  while (taken[i]) i = (i + 1) & (TAKEN_SLOTS - 1);
  taken[i] = p;
  taken_count++;
}

void taken_remove(uintptr_t p) {
  if (!taken_count) return;
  size_t i = slot_of(p);
  while (taken[i] != p) {
    if (!taken[i]) return;
    i = (i + 1) & (TAKEN_SLOTS - 1);
  }
  // Moves back each later entry of the run that may fill the hole.
  for (size_t j = (i + 1) & (TAKEN_SLOTS - 1); taken[j]; j = (j + 1) & (TAKEN_SLOTS - 1)) {
    size_t home = slot_of(taken[j]);
    bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
    if (stays) continue;
    taken[i] = taken[j];
    i = j;
  }
  taken[i] = 0;
  taken_count--;
}

void taken_clear() {
  if (taken_count) std::memset(taken, 0, sizeof taken);
  taken_count = 0;
  overflowed = false;
}

void note_taken(void* p) {
  if (recording && p) taken_add(reinterpret_cast<uintptr_t>(p));
}
void note_given_back(void* p) {
  if (p) taken_remove(reinterpret_cast<uintptr_t>(p));
}

// ---- the scratch folder ----
std::string scratch_host;  // host path, with a trailing '/'
std::string scratch_name;  // the last name handed out, in the system's form

void remove_scratch() {
  if (scratch_host.empty()) return;
  if (DIR* dir = opendir(scratch_host.c_str())) {
    while (dirent* e = readdir(dir))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
        unlink((scratch_host + e->d_name).c_str());
    closedir(dir);
  }
  rmdir(scratch_host.c_str());
}

int answer_box(const char*, const char*, unsigned) { return IDOK; }

PK_IO_INIT io_init = {0, 0, nullptr, nullptr};

}  // namespace

void start() {
  static bool started = false;
  if (started) return;
  started = true;
  pf_set_message_box_capture(answer_box);

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pk-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("fuzz: scratch folder");
    std::abort();
  }
  scratch_host = pattern + "/";
  std::atexit(remove_scratch);

  // The link must route the system's allocations through the notes below.
  recording = true;
  void* probe = pk_mem_malloc(1);
  bool followed = taken_count == 1;
  pk_mem_free(probe);
  recording = false;
  if (!followed || taken_count) {
    std::fputs("fuzz: pk_mem_malloc is not followed; see the --wrap options of the fuzz targets\n", stderr);
    std::abort();
  }

  // The error module's own start would take over the fatal signals from the
  // sanitizer; its registry works without it.
  pk_list_init(nullptr);
  pk_str_init(nullptr);
  pk_io_init(&io_init);
}

const char* write_scratch(const char* leaf, const uint8_t* data, size_t size) {
  std::string host = scratch_host + leaf;
  FILE* f = std::fopen(host.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) {
    std::perror("fuzz: scratch file");
    std::abort();
  }
  char name[PK_IO_PATH_MAX];
  if (!pf_path_from_os(host.c_str(), name, sizeof name)) std::abort();
  scratch_name = name;
  return scratch_name.c_str();
}

void program_begin() {
  taken_clear();
  recording = true;
  exit_armed = true;
}

void program_end(bool ended) {
  recording = false;
  exit_armed = false;
  if (!ended) taken_clear();
  // The close requests of error boxes (posted to no window) would pile up.
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
}

}  // namespace fuzz

// The system's allocation functions as the target's objects call them (linked
// with --wrap of their symbols): the blocks a piece of the program takes are
// noted, so that an end cutting functions short leaves none unaccounted for.
extern "C" {
void* __real__Z13pk_mem_mallocm(size_t size);
void* __real__Z13pk_mem_callocmm(size_t count, size_t size);
void* __real__Z14pk_mem_reallocPvm(void* pointer, size_t size);
int __real__Z11pk_mem_freePv(void* pointer);

void* __wrap__Z13pk_mem_mallocm(size_t size) {
  void* p = __real__Z13pk_mem_mallocm(size);
  fuzz::note_taken(p);
  return p;
}
void* __wrap__Z13pk_mem_callocmm(size_t count, size_t size) {
  void* p = __real__Z13pk_mem_callocmm(count, size);
  fuzz::note_taken(p);
  return p;
}
void* __wrap__Z14pk_mem_reallocPvm(void* pointer, size_t size) {
  void* p = __real__Z14pk_mem_reallocPvm(pointer, size);
  if (p || !size) fuzz::note_given_back(pointer);
  fuzz::note_taken(p);
  return p;
}
int __wrap__Z11pk_mem_freePv(void* pointer) {
  fuzz::note_given_back(pointer);
  return __real__Z11pk_mem_freePv(pointer);
}
}

void fuzz::release_leftovers() {
  if (overflowed) std::fprintf(stderr, "fuzz: too many blocks to follow; this end's leftovers stay\n");
  overflowed = false;
  for (size_t i = 0; i < TAKEN_SLOTS; i++)
    if (uintptr_t p = taken[i]) __real__Z11pk_mem_freePv(reinterpret_cast<void*>(p));
  taken_clear();
}

// Every exit() of the target's objects comes here (linked with --wrap=exit).
extern "C" [[noreturn]] void __real_exit(int code);
extern "C" [[noreturn]] void __wrap_exit(int code) {
  if (fuzz::exit_armed) {
    fuzz::exit_armed = false;
    std::longjmp(fuzz::exit_jump, 1);
  }
  __real_exit(code);
}
