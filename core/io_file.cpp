// File layer: start and end, the resource pack, opening and the byte
// functions.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/io_internal.h"
#include "core/pk_error.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "core/pk_str.h"
#include "display/pk_dsp.h"
#include "platform/pf_file.h"

static const char* const k_messages[] = {
    "malloc failed",
    "Could not open file",
    "Could not write to file",
    "Could not read from file",
    "Could not close file",
    "Could not rename file",
    "Could not remove file",
    "Passed NULL file pointer to pk_io_file_deinit",
    "One or more files were not closed",
    "Could not initialize the resource file",
    "Not enough memory for the resource table of content",
    "Could not open file in the resource",
    "",
    "Can't find the section in the string file",
    "Can't find the key in the string file",
    "Size of the key in the string file is greater than the size of the buffer",
    "Not enough free memory",
    "Buffer passed to this function is too small",
    "Invalid mode in call to pk_io_fopen",
    "This file is open in READ_ONLY",
    "This file is open in WRITE_ONLY",
    "Passed a NULL filename to pk_io_ini_set_mode()",
    "Called pk_io_ini_set_mode (KEEP_OPEN) with a file that is already open",
    "Called pk_io_ini_set_mode (KEEP_CLOSE) with a file that is not open",
    "Tried to write past the end of a file in the resource.",
    "Attempting to write into the resource. This is not allowed.",
    "File or path is too long (8.3 format)",
    "File path uses / which will break the resource build. Use \\ instead.",
};

static const PK_IO_INIT* g_init = nullptr;
static int g_id = -1;
static bool g_running = false;
static PK_LIST* g_files = nullptr;
static int g_open_count = 0;
static char g_startup_dir[PK_IO_PATH_MAX];
static char* g_u3 = nullptr;
static char* g_user = nullptr;
static bool g_open_report = true;
static std::atomic<long> g_bytes_read{0};

// The pack: where it was found, its decoded table and the index into it.
static char* g_pack_path = nullptr;
static unsigned char* g_pack_table = nullptr;
static PK_IO_PACK_ENTRY* g_pack_index = nullptr;
static uint32_t g_pack_count = 0;

// ---- shared helpers ----

const PK_IO_INIT* io_record() { return g_init; }
bool io_running() { return g_running; }
void io_report(int code) { pk_error_report(g_init, g_id, code); }
void io_report_always(int code) { pk_error_report_always(g_id, code); }
bool io_reporting() { return (g_init && g_init->report_errors) || pk_error_debug; }

const char* io_startup_dir() {
  if (g_startup_dir[0]) return g_startup_dir;
  static char now[PK_IO_PATH_MAX];
  pk_io_get_cwd(now, sizeof now);
  return now;
}

const char* io_u3_dir() { return g_u3; }
const char* io_user_dir() { return g_user; }

void io_set_user_dir(char* folder) {
  io_free(g_user);
  g_user = folder;
}

const char* io_prefix() { return g_u3 ? g_u3 : g_user; }

bool io_set_open_report(bool on) {
  bool was = g_open_report;
  g_open_report = on;
  return was;
}

bool io_has_folder(const char* name) {
  return name && (std::strchr(name, '\\') || std::strchr(name, '/'));
}

bool io_join(char* dst, size_t size, const char* a, const char* b) {
  if (!dst || size == 0) return false;
  size_t la = a ? std::strlen(a) : 0, lb = b ? std::strlen(b) : 0;
  if (la + lb + 1 > size) {
    dst[0] = 0;
    return false;
  }
  if (la) std::memcpy(dst, a, la);
  if (lb) std::memcpy(dst + la, b, lb);
  dst[la + lb] = 0;
  return true;
}

void io_free(void* block) {
  if (block) pk_mem_free(block);
}

char* io_copy_text(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(pk_mem_malloc(n));
  if (p) std::memcpy(p, text, n);
  return p;
}

static void upper_ascii(char* s) {
  for (; *s; ++s)
    if (*s >= 'a' && *s <= 'z') *s = static_cast<char>(*s - 'a' + 'A');
}

int io_pack_find(const char* name) {
  if (!g_pack_index || !name) return -1;
  char up[PK_IO_PATH_MAX];
  size_t n = std::strlen(name);
  if (n + 1 > sizeof up) return -1;  // longer than any name a pack may hold here
  std::memcpy(up, name, n + 1);
  upper_ascii(up);
  for (uint32_t i = 0; i < g_pack_count; ++i) {
    if (std::strcmp(g_pack_index[i].name, up) == 0 || std::strcmp(g_pack_index[i].second_name, up) == 0)
      return static_cast<int>(i);
  }
  return -1;
}

// ---- the pack ----

static uint32_t le32(const unsigned char* p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

static void pack_release() {
  io_free(g_pack_table);
  io_free(g_pack_index);
  g_pack_table = nullptr;
  g_pack_index = nullptr;
  g_pack_count = 0;
}

// Undoes the pack's scrambling (of its table or an entry), a machine word at
// a time.
static void unscramble(unsigned char* p, size_t n, uint8_t key) {
  const uint64_t word_key = 0x0101010101010101ull * key;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    w ^= word_key;
    std::memcpy(p + i, &w, 8);
  }
  for (; i < n; ++i) p[i] ^= key;
}

// Smallest entry of the table: two empty names and the 13 bytes of numbers.
static constexpr uint32_t k_min_entry = 2 + 13;

// Reads and checks the pack; false when it is not a usable pack.
static bool pack_read(PK_IO_FILE* f) {
  if (pk_io_fseek(f, 0, SEEK_END) != 0) return false;
  long size = pk_io_ftell(f);
  // A file shorter than the trailer cannot hold one.
  if (size < static_cast<long>(PK_IO_PACK_TRAILER_SIZE) || size > 0xFFFFFFFFL) return false;
  unsigned char trailer[PK_IO_PACK_TRAILER_SIZE];
  if (pk_io_fseek(f, size - static_cast<long>(PK_IO_PACK_TRAILER_SIZE), SEEK_SET) != 0 ||
      pk_io_fread(trailer, 1, sizeof trailer, f) != sizeof trailer)
    return false;
  if (le32(trailer) != PK_IO_PACK_SIGNATURE) return false;
  uint32_t table_offset = le32(trailer + 4);
  uint32_t count = le32(trailer + 8);
  uint8_t table_key = trailer[12];
  uint32_t end = static_cast<uint32_t>(size) - static_cast<uint32_t>(PK_IO_PACK_TRAILER_SIZE);
  if (table_offset >= end) return false;
  uint32_t table_size = end - table_offset;
  // Every entry takes at least k_min_entry bytes of the table.
  if (count > table_size / k_min_entry) return false;

  g_pack_table = static_cast<unsigned char*>(pk_mem_malloc(table_size));
  g_pack_index = static_cast<PK_IO_PACK_ENTRY*>(pk_mem_calloc(size_t(count) + 1, sizeof(PK_IO_PACK_ENTRY)));
  if (!g_pack_table || !g_pack_index) {
    io_report(PK_IO_MSG_PACK_MEMORY);
    return false;
  }
  if (pk_io_fseek(f, static_cast<long>(table_offset), SEEK_SET) != 0 ||
      pk_io_fread(g_pack_table, 1, table_size, f) != table_size)
    return false;
  unscramble(g_pack_table, table_size, table_key);

  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    PK_IO_PACK_ENTRY& e = g_pack_index[i];
    char* names[2];
    for (char*& n : names) {
      void* nul = std::memchr(g_pack_table + at, 0, table_size - at);
      if (!nul) return false;
      n = reinterpret_cast<char*>(g_pack_table + at);
      at = static_cast<uint32_t>(static_cast<unsigned char*>(nul) - g_pack_table) + 1;
      if (at >= table_size) return false;
    }
    if (table_size - at < 13) return false;
    upper_ascii(names[0]);
    upper_ascii(names[1]);
    e.name = names[0];
    e.second_name = names[1];
    e.offset = le32(g_pack_table + at);
    e.size = le32(g_pack_table + at + 4);
    e.key = g_pack_table[at + 12];
    at += 13;
    // An entry's bytes lie before the table.
    if (uint64_t(e.offset) + e.size > table_offset) return false;
  }
  g_pack_count = count;
  return true;
}

static int pack_load(const char* name) {
  bool was = io_set_open_report(false);
  PK_IO_FILE* f = pk_io_fopen(name, "rb");
  io_set_open_report(was);
  if (!f) {
    pk_error_set_text("%s", name);
    io_report_always(PK_IO_MSG_OPEN);
    return 0;
  }
  g_pack_path = io_copy_text(f->path ? f->path : name);
  bool ok = g_pack_path && pack_read(f);
  pk_io_fclose(f);
  if (!ok) {
    pack_release();
    io_free(g_pack_path);
    g_pack_path = nullptr;
    io_report(PK_IO_MSG_PACK_INIT);
    return 0;
  }
  return 1;
}

// ---- start and end ----

int pk_io_init(PK_IO_INIT* init) {
  g_init = init;
  g_id = pk_error_register("File I/O", k_messages);
  if (!g_files) pk_list_create(&g_files);
  g_open_count = 0;
  g_startup_dir[0] = 0;
  pk_io_get_cwd(g_startup_dir, sizeof g_startup_dir);
  io_reset_settings_paths();

  io_free(g_u3);
  g_u3 = nullptr;
  const char* u3 = std::getenv("U3_APP_DATA_PATH");
  if (u3 && *u3) {
    char folder[PK_IO_PATH_MAX];
    size_t n = pf_path_from_os(u3, folder, sizeof folder - 1);
    if (n) {
      folder[n] = '\\';
      folder[n + 1] = 0;
      g_u3 = io_copy_text(folder);
    }
  }
  g_running = true;
  if (init && init->pack_name) return pack_load(init->pack_name);
  return 1;
}

int pk_io_deinit() {
  // A second end would forget the paths the first one kept.
  if (!g_running) return 1;
  if (g_files && pk_list_count(g_files) > 0) {
    io_report(PK_IO_MSG_NOT_CLOSED);
    while (PK_IO_FILE* f = static_cast<PK_IO_FILE*>(pk_list_first(g_files))) {
      if (io_reporting()) {
        char text[PK_ERROR_TEXT_SIZE];
        std::snprintf(text, sizeof text, "Name: '%s' File not closed.", f->name ? f->name : "");
        pk_dsp_message_box(text, "File I/O Info", 0);
      }
      pk_io_fclose(f);
    }
  }
  io_ini_deinit();
  if (g_files) pk_list_destroy(g_files);
  g_files = nullptr;
  g_open_count = 0;
  pack_release();
  io_free(g_pack_path);
  g_pack_path = nullptr;
  io_forget_settings_path();
  pk_io_deinit_paths();
  g_running = false;
  return 1;
}

void io_release_folders() {
  io_free(g_u3);
  g_u3 = nullptr;
  io_set_user_dir(nullptr);
}

// ---- records ----

PK_IO_FILE* pk_io_file_new() {
  PK_IO_FILE* f = static_cast<PK_IO_FILE*>(pk_mem_calloc(1, sizeof(PK_IO_FILE)));
  if (!f) {
    io_report(PK_IO_MSG_MALLOC);
    return nullptr;
  }
  if (g_files) pk_list_append(g_files, f);
  return f;
}

int pk_io_file_deinit(PK_IO_FILE* file) {
  if (!file) {
    io_report(PK_IO_MSG_NULL_FILE);
    return 0;
  }
  if (file->name) pk_str_destroy(file->name);
  io_free(file->path);
  if (g_files) pk_list_remove(g_files, file);
  pk_mem_free(file);
  return 1;
}

int pk_io_get_flags(PK_IO_FILE* file) {
  if (!file) {
    io_report(PK_IO_MSG_NULL_FILE);
    return 0;
  }
  return file->access;
}

// Access bits of a mode text, or 0 for a mode that is neither.
static int32_t mode_access(const char* mode) {
  int32_t a = 0;
  if (std::strchr(mode, '+') || std::strchr(mode, 'w') || std::strchr(mode, 'a')) a |= WRITE_ONLY;
  if (std::strchr(mode, 'r') || std::strstr(mode, "w+")) a |= READ_ONLY;
  return a;
}

int pk_io_set_access(PK_IO_FILE* file, const char* mode) {
  int32_t a = mode ? mode_access(mode) : 0;
  if (!a) {
    pk_error_set_text("%s", file && file->name ? file->name : "(null)");
    io_report(PK_IO_MSG_BAD_MODE);
  }
  if (file) file->access = (file->access & IN_MEMORY) | a;
  return a;
}

// ---- opening and closing ----

PK_IO_FILE* pk_io_fopen(const char* name, const char* mode) {
  if (!name || !*name) {
    pk_error_set_text("(null)");
    io_report(PK_IO_MSG_OPEN);
    return nullptr;
  }
  if (std::strchr(name, '/')) {
    pk_error_set_text("%s", name);
    io_report(PK_IO_MSG_SLASH);
  }
  if (!mode || !mode_access(mode)) {
    pk_error_set_text("%s", name);
    io_report(PK_IO_MSG_BAD_MODE);
    return nullptr;
  }
  PK_IO_FILE* f = pk_io_file_new();
  if (!f) return nullptr;
  pk_str_create(&f->name, name, 0);

  bool found_in_pack = false;
  int entry = g_running ? io_pack_find(name) : -1;
  if (entry >= 0) {
    found_in_pack = true;
    // The pack is only ever read: whatever the mode, it is opened for
    // reading, so no mode can create or truncate it (writes to entries are
    // refused below).
    f->stream = pf_fopen(g_pack_path, "rb");
    if (f->stream) {
      const PK_IO_PACK_ENTRY& e = g_pack_index[entry];
      if (std::fseek(f->stream, static_cast<long>(e.offset), SEEK_SET) == 0) {
        f->entry = entry + 1;
        f->entry_offset = e.offset;
        f->entry_size = e.size;
        f->entry_key = e.key;
        f->entry_pos = 0;
      } else {
        std::fclose(f->stream);
        f->stream = nullptr;
      }
    }
    if (!f->stream) io_report(PK_IO_MSG_PACK_OPEN);
  }
  if (!f->stream && !found_in_pack && !io_has_folder(name)) {
    if (const char* prefix = io_prefix()) {
      char path[PK_IO_PATH_MAX];
      if (io_join(path, sizeof path, prefix, name)) {
        f->stream = pf_fopen(path, mode);
        if (f->stream) f->path = io_copy_text(path);
      }
    }
  }
  if (!f->stream) f->stream = pf_fopen(name, mode);
  if (!f->stream) {
    if (g_open_report) {
      pk_error_set_text("%s", name);
      io_report(PK_IO_MSG_OPEN);
    }
    pk_io_file_deinit(f);
    return nullptr;
  }
  f->open = 1;
  f->access = mode_access(mode);
  ++g_open_count;
  return f;
}

PK_IO_FILE* pk_io_fopen_memory(const char* name, const void* data, size_t size) {
  if (size > 0x7FFFFFFF || (!data && size)) return nullptr;
  PK_IO_FILE* f = pk_io_file_new();
  if (!f) return nullptr;
  pk_str_create(&f->name, name ? name : "", 0);
  f->data = static_cast<unsigned char*>(pk_mem_malloc(size ? size : 1));
  if (!f->data) {
    io_report(PK_IO_MSG_MALLOC);
    pk_io_file_deinit(f);
    return nullptr;
  }
  if (size) std::memcpy(f->data, data, size);
  f->size = static_cast<int32_t>(size);
  f->open = 1;
  f->access = READ_ONLY | IN_MEMORY;
  ++g_open_count;
  return f;
}

int pk_io_fclose(PK_IO_FILE* file) {
  if (!file) {
    io_report(PK_IO_MSG_NULL_FILE);
    return -1;
  }
  int r = 0;
  if (file->access & IN_MEMORY) {
    io_free(file->data);
  } else if (file->stream) {
    r = std::fclose(file->stream);
    if (r != 0) io_report(PK_IO_MSG_CLOSE);
  }
  // The stream is gone either way: keeping the record would only let a
  // later close touch it again.
  file->stream = nullptr;
  file->data = nullptr;
  pk_io_file_deinit(file);
  if (g_open_count > 0) --g_open_count;
  return r;
}

// ---- byte functions ----

static bool is_memory(const PK_IO_FILE* f) { return f->access & IN_MEMORY; }

static bool can_read(PK_IO_FILE* f, const char* function) {
  if (f->access & READ_ONLY) return true;
  pk_error_set_text("File: %s in %s", f->name ? f->name : "", function);
  io_report(PK_IO_MSG_WRITE_ONLY);
  return false;
}

static bool can_write(PK_IO_FILE* f, const char* function) {
  if (f->access & WRITE_ONLY) return true;
  pk_error_set_text("File: %s in %s", f->name ? f->name : "", function);
  io_report(PK_IO_MSG_READ_ONLY);
  return false;
}

static void refuse_pack_write(PK_IO_FILE* f) {
  pk_error_set_text("%s", f->name ? f->name : "");
  io_report_always(PK_IO_MSG_PACK_WRITE);
}

static uint32_t entry_left(const PK_IO_FILE* f) {
  return f->entry_pos < f->entry_size ? f->entry_size - f->entry_pos : 0;
}

size_t pk_io_fread(void* buffer, size_t item_size, size_t count, PK_IO_FILE* file) {
  if (!file || !buffer) return 0;
  if (!can_read(file, "pk_io_fread")) return 0;
  if (item_size == 0 || count == 0) return count;
  if (is_memory(file)) {
    size_t left = file->position < file->size ? size_t(file->size - file->position) : 0;
    size_t items = left / item_size < count ? left / item_size : count;
    std::memcpy(buffer, file->data + file->position, items * item_size);
    file->position += static_cast<int32_t>(items * item_size);
    return items;
  }
  if (file->entry) {
    size_t left = entry_left(file);
    if (left / item_size < count) count = left / item_size;
    if (count == 0) return 0;
    size_t got = std::fread(buffer, 1, count * item_size, file->stream);
    unscramble(static_cast<unsigned char*>(buffer), got, file->entry_key);
    file->entry_pos += static_cast<uint32_t>(got);
    g_bytes_read += static_cast<long>(got);
    return got / item_size;
  }
  size_t items = std::fread(buffer, item_size, count, file->stream);
  g_bytes_read += static_cast<long>(items * item_size);
  return items;
}

int pk_io_fgetc(PK_IO_FILE* file) {
  if (!file) return -1;
  if (!can_read(file, "pk_io_fgetc")) return 0;
  if (is_memory(file)) {
    if (file->position >= file->size) return -1;
    return file->data[file->position++];
  }
  int c;
  if (file->entry) {
    if (entry_left(file) == 0) return -1;
    c = std::fgetc(file->stream);
    if (c == EOF) return -1;
    ++file->entry_pos;
    c = (c ^ file->entry_key) & 0xFF;
  } else {
    c = std::fgetc(file->stream);
    if (c == EOF) return -1;
  }
  ++g_bytes_read;
  return c;
}

// One byte of an entry or an in-memory file, or -1 at its end.
static int next_byte(PK_IO_FILE* f) {
  if (is_memory(f)) return f->position < f->size ? f->data[f->position++] : -1;
  if (entry_left(f) == 0) return -1;
  int c = std::fgetc(f->stream);
  if (c == EOF) return -1;
  ++f->entry_pos;
  return (c ^ f->entry_key) & 0xFF;
}

static void put_back(PK_IO_FILE* f, int raw_byte) {
  if (is_memory(f)) {
    --f->position;
  } else {
    std::ungetc(raw_byte ^ f->entry_key, f->stream);
    --f->entry_pos;
  }
}

char* pk_io_fgets(char* buffer, int size, PK_IO_FILE* file) {
  if (!file || !buffer || size <= 0) return nullptr;
  if (!can_read(file, "pk_io_fgets")) return nullptr;
  if (!file->entry && !is_memory(file)) {
    if (!std::fgets(buffer, size, file->stream)) return nullptr;
    size_t n = std::strlen(buffer);
    g_bytes_read += static_cast<long>(n);
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n')) buffer[--n] = 0;
    return buffer;
  }
  long consumed = 0;
  int n = 0;
  int c = next_byte(file);
  if (c < 0) {
    buffer[0] = 0;
    return nullptr;
  }
  for (;;) {
    ++consumed;
    if (c == '\r' || c == '\n') {
      int partner = c == '\r' ? '\n' : '\r';
      int d = next_byte(file);
      if (d == partner) ++consumed;
      else if (d >= 0) put_back(file, d);
      break;
    }
    buffer[n++] = static_cast<char>(c);
    if (n >= size - 1) break;
    c = next_byte(file);
    if (c < 0) break;
  }
  buffer[n] = 0;
  g_bytes_read += consumed;
  return buffer;
}

int pk_io_fseek(PK_IO_FILE* file, long offset, int origin) {
  if (!file) return -1;
  if (is_memory(file)) {
    long pos = origin == SEEK_SET ? offset
               : origin == SEEK_CUR ? file->position + offset
               : origin == SEEK_END ? file->size + offset
                                    : -1;
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END) return -1;
    if (pos < 0) pos = 0;
    if (pos > file->size) pos = file->size;
    file->position = static_cast<int32_t>(pos);
    return 0;
  }
  if (file->entry) {
    long pos;
    switch (origin) {
      case SEEK_SET: pos = offset; break;
      case SEEK_CUR: pos = static_cast<long>(file->entry_pos) + offset; break;
      case SEEK_END: pos = static_cast<long>(file->entry_size) + offset; break;
      default: return -1;
    }
    // A position before the entry would read its neighbour's bytes; like a
    // file's start, it cannot be sought.
    if (pos < 0 || pos > 0xFFFFFFFFL - static_cast<long>(file->entry_offset)) return -1;
    if (std::fseek(file->stream, static_cast<long>(file->entry_offset) + pos, SEEK_SET) != 0) return -1;
    file->entry_pos = static_cast<uint32_t>(pos);
    return 0;
  }
  return std::fseek(file->stream, offset, origin);
}

long pk_io_ftell(PK_IO_FILE* file) {
  if (!file) return -1;
  if (is_memory(file)) return file->position;
  if (file->entry) return static_cast<long>(file->entry_pos);
  return std::ftell(file->stream);
}

void pk_io_rewind(PK_IO_FILE* file) {
  if (!file || is_memory(file)) return;
  if (file->entry) {
    pk_io_fseek(file, 0, SEEK_SET);
    std::clearerr(file->stream);
    return;
  }
  std::rewind(file->stream);
}

int pk_io_feof(PK_IO_FILE* file) {
  if (!file) return 1;
  if (is_memory(file)) return file->position >= file->size;
  if (file->entry) return file->entry_pos >= file->entry_size ? 16 : 0;
  return std::feof(file->stream);
}

long pk_io_fwrite(const void* data, size_t item_size, size_t count, PK_IO_FILE* file) {
  if (!file) return 0;
  if (!can_write(file, "pk_io_fwrite")) return 0;
  if (file->entry) {
    refuse_pack_write(file);
    return -1;
  }
  if (is_memory(file) || !data) return -1;
  size_t n = std::fwrite(data, item_size, count, file->stream);
  if (n != count) io_report(PK_IO_MSG_WRITE);
  return static_cast<long>(n);
}

int pk_io_fputc(int character, PK_IO_FILE* file) {
  if (!file) return -1;
  if (!can_write(file, "pk_io_fputc")) return -1;
  if (file->entry) {
    refuse_pack_write(file);
    return -1;
  }
  if (is_memory(file)) return -1;
  int r = std::fputc(character, file->stream);
  if (r == EOF) io_report(PK_IO_MSG_WRITE);
  return r;
}

int pk_io_fputs(const char* text, PK_IO_FILE* file) {
  if (!file) return -1;
  if (!can_write(file, "pk_io_fputs")) return -1;
  if (file->entry) {
    refuse_pack_write(file);
    return -1;
  }
  if (is_memory(file) || !text) return -1;
  int r = std::fputs(text, file->stream);
  if (r == EOF) io_report(PK_IO_MSG_WRITE);
  return r;
}

int pk_io_flush(PK_IO_FILE* file) {
  if (!file) return -1;
  if (!can_write(file, "pk_io_flush")) return -1;
  if (is_memory(file)) return -1;
  return std::fflush(file->stream);
}

long pk_io_get_bytes_read() { return g_bytes_read; }
void pk_io_set_bytes_read(long count) { g_bytes_read = count; }
