// INI settings files: writing a key.
//
// The file is rebuilt line by line into a temporary file beside it, which is
// forced to the disk and then renamed over the old one: whenever the writer
// stops, the file is either the old one or the new one, whole. Both files are
// text mode (see platform/pf_file.h), so line ends come out as CR LF.
#include <cstdio>
#include <cstring>

#include "core/io_internal.h"
#include "core/pk_error.h"
#include "core/pk_mem.h"
#include "platform/pf_file.h"

namespace {

// A whole line, however long, with its "\n" when it has one.
struct Line {
  char* text = nullptr;
  size_t length = 0;
  size_t capacity = 0;

  ~Line() { io_free(text); }

  // false at the end of the file (or when memory runs out: *failed).
  bool read(FILE* f, bool* failed) {
    length = 0;
    for (;;) {
      if (capacity - length < 256) {
        size_t grown = capacity ? capacity * 2 : 512;
        char* p = static_cast<char*>(pk_mem_realloc(text, grown));
        if (!p) {
          *failed = true;
          return false;
        }
        text = p;
        capacity = grown;
      }
      if (!std::fgets(text + length, static_cast<int>(capacity - length), f)) break;
      length += std::strlen(text + length);
      if (length > 0 && text[length - 1] == '\n') break;
    }
    if (length == 0) return false;
    return true;
  }
  bool ends_line() const { return length > 0 && text[length - 1] == '\n'; }
};

bool is_header(const char* line, const char* section) {
  size_t n = std::strlen(section);
  return line[0] == '[' && std::strncmp(line + 1, section, n) == 0 && line[n + 1] == ']';
}

bool is_key_line(const char* line, const char* key) {
  size_t n = std::strlen(key);
  return std::strncmp(line, key, n) == 0 && line[n] == '=';
}

// Writes the new file from the old one (or from nothing).
bool rebuild(FILE* old, FILE* out, const char* section, const char* key, const char* value) {
  if (!old) return std::fprintf(out, "[%s]\n%s=%s\n", section, key, value) >= 0;
  Line line;
  bool failed = false;
  bool open_end = false;  // the last line written has no line end
  auto copy = [&](const Line& l) {
    if (std::fputs(l.text, out) == EOF) failed = true;
    open_end = !l.ends_line();
  };

  bool found = false;
  while (line.read(old, &failed)) {
    copy(line);
    if (is_header(line.text, section)) {
      found = true;
      break;
    }
  }
  if (failed) return false;
  if (!found) return std::fprintf(out, "\n[%s]\n%s=%s\n", section, key, value) >= 0;

  // On to the end of the section's first block of lines, or the key.
  bool stopped = false;
  while (line.read(old, &failed)) {
    char c = line.text[0];
    if (c == '\n' || c == '\r' || c == '[') {
      stopped = true;
      break;
    }
    if (is_key_line(line.text, key)) break;  // the old key line is replaced
    copy(line);
  }
  if (failed) return false;
  // A last line without its line end must not run into the new key line.
  if (open_end && std::fputs("\n", out) == EOF) return false;
  if (std::fprintf(out, "%s=%s\n", key, value) < 0) return false;
  if (stopped) copy(line);
  while (!failed && line.read(old, &failed)) copy(line);
  return !failed && !std::ferror(old);
}

}  // namespace

int pk_io_ini_set_string(const char* section, const char* key, const char* value, const char* file) {
  if (!section || !key || !value || !file) return 0;
  if (io_running()) {
    bool was = io_set_open_report(false);
    PK_IO_FILE* f = pk_io_fopen(file, "rb");
    io_set_open_report(was);
    if (f) {
      bool entry = f->entry != 0;
      pk_io_fclose(f);
      if (entry) return pk_io_ini_set_in_resource(section, key, value, file);
    }
  }

  char target[PK_IO_PATH_MAX];
  if (io_has_folder(file)) {
    if (!io_join(target, sizeof target, file, nullptr)) return 0;
  } else {
    char folder[PK_IO_PATH_MAX];
    pk_io_get_write_dir(file, folder, sizeof folder);
    if (!io_join(target, sizeof target, folder, file)) return 0;
  }
  char temp[PK_IO_PATH_MAX];
  if (!io_join(temp, sizeof temp, target, ".tmp")) return 0;

  FILE* old = pf_fopen(target, "r");
  // Only a file that is not there is rebuilt from nothing.
  if (!old && pf_file_exists(target)) {
    pk_error_set_text("%s", target);
    io_report(PK_IO_MSG_OPEN);
    return 0;
  }
  FILE* out = pf_fopen(temp, "w");
  if (!out) {
    if (old) std::fclose(old);
    return 0;
  }
  bool ok = rebuild(old, out, section, key, value);
  if (old) std::fclose(old);
  if (int failure = io_commit_temp(out, ok, temp, target)) {
    pk_error_set_text("%s", target);
    io_report(failure);
    return 0;
  }
  return 1;
}

int pk_io_ini_set_int(const char* section, const char* key, int value, const char* file) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", value);
  return pk_io_ini_set_string(section, key, text, file);
}

int pk_io_ini_set_float(const char* section, const char* key, float value, const char* file) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  return pk_io_ini_set_string(section, key, text, file);
}

int pk_io_ini_set_in_resource(const char* section, const char* key, const char* value, const char* file) {
  if (!section || !key || !value || !file) return 0;
  bool was = io_set_open_report(false);
  PK_IO_FILE* f = pk_io_fopen(file, "r+t");
  io_set_open_report(was);
  if (!f) {
    pk_error_set_text("%s", file);
    io_report(PK_IO_MSG_OPEN);
    return 0;
  }
  char line[256];
  size_t section_length = std::strlen(section), key_length = std::strlen(key);
  bool found = false;
  while (pk_io_fgets(line, sizeof line, f)) {
    if (line[0] == '[' && std::strncmp(line + 1, section, section_length) == 0) {
      found = true;
      break;
    }
  }
  if (!found) {
    pk_error_set_text("%s, [%s]", file, section);
    io_report(PK_IO_MSG_NO_SECTION);
    pk_io_fclose(f);
    return 0;
  }
  found = false;
  long at = pk_io_ftell(f);
  while (pk_io_fgets(line, sizeof line, f)) {
    if (std::strncmp(line, key, key_length) == 0) {
      found = true;
      break;
    }
    if (line[0] == '\r' || line[0] == '[') break;
    at = pk_io_ftell(f);
  }
  if (!found) {
    pk_error_set_text("%s, [%s]%s", file, section, key);
    io_report(PK_IO_MSG_NO_KEY);
    pk_io_fclose(f);
    return 0;
  }
  if (key_length + 1 + std::strlen(value) != std::strlen(line)) {
    pk_error_set_text("%s, [%s]%s=%s", file, section, key, value);
    io_report(PK_IO_MSG_KEY_TOO_BIG);
    pk_io_fclose(f);
    return 0;
  }
  // The pack is never written: the layer refuses this (and says so), so the
  // key is not changed.
  char text[PK_IO_PATH_MAX];
  std::snprintf(text, sizeof text, "%s=%s", key, value);
  pk_io_fseek(f, at, SEEK_SET);
  pk_io_fputs(text, f);
  pk_io_fclose(f);
  return 0;
}
