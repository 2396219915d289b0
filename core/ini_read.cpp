// INI settings files: reading, kept-open files and the quiet switches.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io_internal.h"
#include "core/pk_error.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "core/pk_str.h"

// One file kept open between reads.
struct PK_IO_INI_OPEN {
  PK_IO_FILE* file;
  char* section;  // the section last found in it, or null
  long position;  // just after that section's header line
};

static PK_LIST* g_kept = nullptr;
static int g_quiet = 0;   // QUIET_KEY_ON and QUIET_SECTION_ON bits
static int g_status = 0;  // 1: the last read failed

static constexpr int k_line_size = 1024;

static PK_IO_INI_OPEN* find_kept(const char* file) {
  if (!g_kept || !file) return nullptr;
  for (PK_LIST_NODE* n = g_kept->head; n; n = n->next) {
    PK_IO_INI_OPEN* k = static_cast<PK_IO_INI_OPEN*>(n->data);
    if (std::strcmp(k->file->name, file) == 0) return k;
  }
  return nullptr;
}

static bool is_header(const char* line, const char* section) {
  size_t n = std::strlen(section);
  return line[0] == '[' && std::strncmp(line + 1, section, n) == 0 && line[n + 1] == ']';
}

static const char* key_value(const char* line, const char* key) {
  size_t n = std::strlen(key);
  if (std::strncmp(line, key, n) == 0 && line[n] == '=') return line + n + 1;
  return nullptr;
}

// Reads lines until the section's header; true when found (the file is then
// just after the header line).
static bool scan_section(PK_IO_FILE* f, const char* section, char* line) {
  while (pk_io_fgets(line, k_line_size, f))
    if (is_header(line, section)) return true;
  return false;
}

// Reads lines until a key line of this key or the next section; the value
// when found.
static const char* scan_key(PK_IO_FILE* f, const char* key, char* line) {
  while (pk_io_fgets(line, k_line_size, f)) {
    if (const char* v = key_value(line, key)) return v;
    if (line[0] == '[') return nullptr;
  }
  return nullptr;
}

static void not_found(const char* file, const char* section, const char* key, int code, int quiet_bit) {
  pk_error_set_text("%s,[%s]%s", file, section, key);
  if (!(g_quiet & quiet_bit)) io_report(code);
  g_status = 1;
}

int pk_io_ini_get_string(const char* section, const char* key, char* buffer, int size, const char* file) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = 0;
  g_status = 1;
  if (!section || !key || !file) return 0;

  PK_IO_INI_OPEN* kept = find_kept(file);
  PK_IO_FILE* f = kept ? kept->file : pk_io_fopen(file, "rb");
  if (!f) return 0;

  char line[k_line_size];
  bool section_known = kept && kept->section && std::strcmp(kept->section, section) == 0;
  if (!section_known) {
    bool found = scan_section(f, section, line);
    if (!found && kept) {
      pk_io_rewind(f);
      found = scan_section(f, section, line);
    }
    if (!found) {
      not_found(file, section, key, PK_IO_MSG_NO_SECTION, QUIET_SECTION_ON);
      if (!kept) pk_io_fclose(f);
      return 0;
    }
    if (kept) {
      io_free(kept->section);
      kept->section = io_copy_text(section);
      kept->position = pk_io_ftell(f);
    }
  }

  const char* value = scan_key(f, key, line);
  if (!value && kept) {
    // Once more from the top of the section: a kept file may have been
    // left anywhere in it by the last read.
    pk_io_fseek(f, kept->position, SEEK_SET);
    value = scan_key(f, key, line);
  }
  if (!value) {
    not_found(file, section, key, PK_IO_MSG_NO_KEY, QUIET_KEY_ON);
    // The scan stopped past the next section's header: the next read of
    // this section starts from its own top again, never inside the next.
    if (kept) pk_io_fseek(f, kept->position, SEEK_SET);
    if (!kept) pk_io_fclose(f);
    return 0;
  }
  if (!kept) pk_io_fclose(f);

  size_t n = std::strlen(value);
  for (int i = 0; i < 2 && n > 0 && (value[n - 1] == '\r' || value[n - 1] == '\n'); ++i) --n;
  g_status = 0;
  if (n < static_cast<size_t>(size)) {
    std::memcpy(buffer, value, n);
    buffer[n] = 0;
    return static_cast<int>(n);
  }
  size_t cut = static_cast<size_t>(size) - 1;
  std::memcpy(buffer, value, cut);
  buffer[cut] = 0;
  pk_error_set_text("[%s]%s=%.*s", section, key, static_cast<int>(n), value);
  io_report(PK_IO_MSG_KEY_TOO_BIG);
  return static_cast<int>(cut);
}

int pk_io_ini_get_int(const char* section, const char* key, int* value, const char* file) {
  char text[256];
  int r = pk_io_ini_get_string(section, key, text, sizeof text, file);
  pk_str_trim(text);
  // atoi's reading, held within the range of an int.
  long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  if (value) *value = static_cast<int>(v);
  return r;
}

int pk_io_ini_get_float(const char* section, const char* key, float* value, const char* file) {
  char text[256];
  int r = pk_io_ini_get_string(section, key, text, sizeof text, file);
  pk_str_trim(text);
  float v;
  if (value && std::sscanf(text, "%f", &v) == 1) *value = v;
  return r;
}

int pk_io_ini_get_status(int which) { return which == 1 ? g_status : 0; }

static void release_kept(PK_IO_INI_OPEN* k) {
  io_free(k->section);
  k->section = nullptr;
  pk_io_fclose(k->file);
  if (g_kept) pk_list_remove(g_kept, k);
  pk_mem_free(k);
}

int pk_io_ini_set_mode(const char* file, int mode) {
  switch (mode & 0xFF) {
    case KEEP_OPEN: {
      if (!file) {
        io_report(PK_IO_MSG_MODE_NULL_NAME);
        return 0;
      }
      if (find_kept(file)) {
        pk_error_set_text("%s", file);
        io_report(PK_IO_MSG_ALREADY_KEPT);
        return 0;
      }
      PK_IO_FILE* f = pk_io_fopen(file, "rb");
      if (!f) return 0;
      if (!g_kept) pk_list_create(&g_kept);
      PK_IO_INI_OPEN* k = static_cast<PK_IO_INI_OPEN*>(pk_mem_calloc(1, sizeof(PK_IO_INI_OPEN)));
      if (!k || !g_kept) {
        io_report(PK_IO_MSG_MALLOC);
        io_free(k);
        pk_io_fclose(f);
        return 0;
      }
      k->file = f;
      if (io_record() && io_record()->report_errors) pk_mem_name(k, file);
      pk_list_append(g_kept, k);
      return 1;
    }
    case KEEP_CLOSE: {
      if (!file) {
        io_report(PK_IO_MSG_MODE_NULL_NAME);
        return 0;
      }
      PK_IO_INI_OPEN* k = find_kept(file);
      if (!k) {
        pk_error_set_text("%s", file);
        io_report(PK_IO_MSG_NOT_KEPT);
        return 0;
      }
      release_kept(k);
      return 1;
    }
    case QUIET_KEY_ON: g_quiet |= QUIET_KEY_ON; return 1;
    case QUIET_KEY_OFF: g_quiet ^= QUIET_KEY_ON; return 1;
    case QUIET_SECTION_ON: g_quiet |= QUIET_SECTION_ON; return 1;
    case QUIET_SECTION_OFF: g_quiet ^= QUIET_SECTION_ON; return 1;
    default: return 0;
  }
}

// Runs after pk_io_deinit has closed every open file, the kept ones too.
void io_ini_deinit() {
  if (!g_kept) return;
  while (PK_IO_INI_OPEN* k = static_cast<PK_IO_INI_OPEN*>(pk_list_pop_front(g_kept))) {
    io_free(k->section);
    pk_mem_free(k);
  }
  pk_list_destroy(g_kept);
  g_kept = nullptr;
}
