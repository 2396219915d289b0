// File layer: whole files, folders, path helpers and starting programs.
#include <cstring>

#include "core/io_internal.h"
#include "core/pk_error.h"
#include "core/pk_mem.h"
#include "platform/pf_file.h"
#include "platform/pf_process.h"

// The plain file a bit-2 lookup finds: the writable prefix + name, else the
// name. Fills path (when given) with the one that opened.
static FILE* open_plain(const char* name, const char* mode, char* path, size_t path_size) {
  if (const char* prefix = io_prefix()) {
    char full[PK_IO_PATH_MAX];
    if (io_join(full, sizeof full, prefix, name)) {
      if (FILE* f = pf_fopen(full, mode)) {
        if (path) io_join(path, path_size, full, nullptr);
        return f;
      }
    }
  }
  FILE* f = pf_fopen(name, mode);
  if (f && path) io_join(path, path_size, name, nullptr);
  return f;
}

int pk_io_exists(const char* name, int what) {
  if (!name) return 0;
  int result = 0;
  if (what & 1) {
    bool was = io_set_open_report(false);
    PK_IO_FILE* f = pk_io_fopen(name, "rb");
    io_set_open_report(was);
    if (f) {
      result = f->entry ? 1 : 2;
      pk_io_fclose(f);
    }
  }
  if (what & 2) {
    if (FILE* f = open_plain(name, "rb", nullptr, 0)) {
      std::fclose(f);
      result |= 2;
    }
  }
  return result;
}

// A source of copy_file: either a layer file or a plain stream.
struct Source {
  PK_IO_FILE* file = nullptr;
  FILE* plain = nullptr;
};

static long source_size(Source& s) {
  long size = -1;
  if (s.file) {
    if (pk_io_fseek(s.file, 0, SEEK_END) == 0) size = pk_io_ftell(s.file);
    if (pk_io_fseek(s.file, 0, SEEK_SET) != 0) size = -1;
  } else {
    if (std::fseek(s.plain, 0, SEEK_END) == 0) size = std::ftell(s.plain);
    if (std::fseek(s.plain, 0, SEEK_SET) != 0) size = -1;
  }
  return size;
}

static void source_close(Source& s) {
  if (s.file) pk_io_fclose(s.file);
  if (s.plain) std::fclose(s.plain);
}

int pk_io_copy_file(const char* destination, const char* source, int how) {
  if (!destination || !source || !(how & 3)) return 0;
  Source src;
  if (how & 1) src.file = pk_io_fopen(source, "rb");
  else src.plain = open_plain(source, "rb", nullptr, 0);
  if (!src.file && !src.plain) return 0;

  long size = source_size(src);
  unsigned char* data = nullptr;
  bool ok = size >= 0;
  if (ok) {
    data = static_cast<unsigned char*>(pk_mem_malloc(static_cast<size_t>(size) + 1));
    if (!data) {
      io_report(PK_IO_MSG_MALLOC);
      ok = false;
    }
  }
  if (ok && size > 0) {
    size_t got = src.file ? pk_io_fread(data, 1, static_cast<size_t>(size), src.file)
                          : std::fread(data, 1, static_cast<size_t>(size), src.plain);
    ok = got == static_cast<size_t>(size);
    if (!ok) io_report(PK_IO_MSG_READ);
  }
  source_close(src);
  if (!ok) {
    io_free(data);
    return 0;
  }

  // Written under a temporary name first: a destination that is not whole is
  // never seen under its own.
  char path[PK_IO_PATH_MAX], temp[PK_IO_PATH_MAX];
  FILE* out = nullptr;
  if (const char* prefix = io_prefix()) {
    if (io_join(path, sizeof path, prefix, destination) && io_join(temp, sizeof temp, path, ".tmp"))
      out = pf_fopen(temp, "wb");
  }
  if (!out && io_join(path, sizeof path, destination, nullptr) && io_join(temp, sizeof temp, path, ".tmp"))
    out = pf_fopen(temp, "wb");
  if (!out) {
    io_free(data);
    return 0;
  }
  bool written = size == 0 || std::fwrite(data, 1, static_cast<size_t>(size), out) == static_cast<size_t>(size);
  io_free(data);
  if (int failure = io_commit_temp(out, written, temp, path)) {
    io_report(failure);
    return 0;
  }
  return 1;
}

int io_commit_temp(FILE* out, bool written, const char* temp, const char* target) {
  if (std::fflush(out) != 0 || std::ferror(out)) written = false;
  if (std::fclose(out) != 0) written = false;
  if (written && pf_sync_file(temp) != 0) written = false;
  if (!written) {
    pf_remove(temp);
    return PK_IO_MSG_WRITE;
  }
  if (pf_rename(temp, target) != 0) {
    pf_remove(temp);
    return PK_IO_MSG_RENAME;
  }
  char folder[PK_IO_PATH_MAX];
  int n = pk_io_fgetdir(target, folder, sizeof folder);
  pf_sync_dir(n > 0 ? folder : nullptr);
  return 0;
}

void* pk_io_load_file(const char* name, size_t* size) {
  if (size) *size = 0;
  if (!name) return nullptr;
  PK_IO_FILE* f = pk_io_fopen(name, "rb");
  if (!f) return nullptr;
  long n = -1;
  if (pk_io_fseek(f, 0, SEEK_END) == 0) n = pk_io_ftell(f);
  if (pk_io_fseek(f, 0, SEEK_SET) != 0) n = -1;
  unsigned char* data = n >= 0 ? static_cast<unsigned char*>(pk_mem_malloc(static_cast<size_t>(n) + 1)) : nullptr;
  if (n >= 0 && !data) io_report(PK_IO_MSG_MALLOC);
  if (data && n > 0 && pk_io_fread(data, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n)) {
    // A short read is no whole file.
    io_report(PK_IO_MSG_READ);
    io_free(data);
    data = nullptr;
  }
  pk_io_fclose(f);
  if (!data) return nullptr;
  data[n] = 0;
  if (size) *size = static_cast<size_t>(n);
  return data;
}

int pk_io_save_file(const char* name, const void* data, size_t size) {
  if (!name || (!data && size)) return 0;
  PK_IO_FILE* f = pk_io_fopen(name, "wb");
  if (!f) return 0;
  bool ok = size == 0 || pk_io_fwrite(data, 1, size, f) == static_cast<long>(size);
  if (pk_io_fclose(f) != 0) ok = false;
  return ok ? 1 : 0;
}

int pk_io_remove(const char* name) {
  if (!name) return 0;
  PK_IO_FILE* f = pk_io_fopen(name, "rb");
  if (!f) return 0;
  if (f->entry) {
    pk_io_fclose(f);
    return 0;
  }
  char path[PK_IO_PATH_MAX];
  io_join(path, sizeof path, f->path ? f->path : name, nullptr);
  pk_io_fclose(f);
  int r = pf_remove(path);
  if (r != 0) {
    pk_error_set_text("%s", path);
    io_report(PK_IO_MSG_REMOVE);
  }
  return r;
}

int pk_io_get_write_dir(const char* name, char* folder, size_t folder_size) {
  if (!folder || folder_size == 0) return 0;
  folder[0] = 0;
  if (!name) return 0;
  if (io_has_folder(name)) {
    io_join(folder, folder_size, name, nullptr);
    return 0;
  }
  const char* dir;
  if (io_running() && io_pack_find(name) >= 0) dir = io_startup_dir();
  else if (io_u3_dir()) dir = io_u3_dir();
  else if (io_user_dir()) dir = io_user_dir();
  else dir = io_startup_dir();
  io_join(folder, folder_size, dir, nullptr);
  return 1;
}

void pk_io_get_cwd(char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  buffer[0] = 0;
  if (size < 2 || !pf_getcwd(buffer, size - 1)) {
    buffer[0] = 0;
    return;
  }
  size_t n = std::strlen(buffer);
  if (n == 0 || buffer[n - 1] != '\\') {
    buffer[n] = '\\';
    buffer[n + 1] = 0;
  }
}

int pk_io_set_cwd(const char* path) { return path && pf_chdir(path) == 0 ? 1 : 0; }

int pk_io_fgetdir(const char* path, char* buffer, int size) {
  if (!path || !buffer || size <= 0) return 0;
  const char* last = nullptr;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == ':') last = p;
  if (!last || last == path) {
    buffer[0] = 0;
    return 0;
  }
  int length = static_cast<int>(last - path) + 1;
  if (length + 1 > size) {
    buffer[0] = 0;
    pk_error_set_text("pk_io_fgetdir (%s)", path);
    io_report(PK_IO_MSG_BUFFER_SMALL);
    return -1;
  }
  std::memcpy(buffer, path, static_cast<size_t>(length));
  buffer[length] = 0;
  return length;
}

char* pk_io_change_ext(const char* path, const char* extension) {
  if (!path || !extension) return nullptr;
  // The extension is the file name's own: a dot in a folder name does not
  // count.
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
  const char* dot = std::strrchr(name, '.');
  size_t keep = dot && dot > name ? static_cast<size_t>(dot - path) : std::strlen(path);
  size_t ext = std::strlen(extension);
  char* out = static_cast<char*>(pk_mem_malloc(keep + 1 + ext + 1));
  if (!out) {
    io_report(PK_IO_MSG_MALLOC);
    return nullptr;
  }
  std::memcpy(out, path, keep);
  out[keep] = '.';
  std::memcpy(out + keep + 1, extension, ext + 1);
  return out;
}

static bool same_ignoring_case(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (!x) return true;
  }
  return true;
}

static bool component_8_3(const char* begin, const char* end) {
  if (end - begin == 1 && *begin == '.') return true;
  if (end - begin == 2 && begin[0] == '.' && begin[1] == '.') return true;
  const char* dot = static_cast<const char*>(std::memchr(begin, '.', static_cast<size_t>(end - begin)));
  if (!dot) return end - begin <= 8;
  if (dot - begin > 8 || end - dot - 1 > 3) return false;
  return !std::memchr(dot + 1, '.', static_cast<size_t>(end - dot - 1));
}

int pk_io_is_8_3(const char* path) {
  if (!path || !*path) return 1;
  const char* start = io_startup_dir();
  size_t n = std::strlen(start);
  if (n && same_ignoring_case(path, start, n)) path += n;
  else if (path[0] && path[1] == ':') return 1;
  const char* begin = path;
  for (const char* p = path;; ++p) {
    if (*p == '\\' || *p == '/' || *p == ':' || *p == 0) {
      if (!component_8_3(begin, p)) return 0;
      if (*p == 0) break;
      begin = p + 1;
    }
  }
  return 1;
}

// Finds the program as pk_io_exists bit 2 does and starts the very file found.
static int run(const char* program, int mode) {
  if (!program) return 0;
  char path[PK_IO_PATH_MAX];
  FILE* f = open_plain(program, "rb", path, sizeof path);
  if (!f) return 0;
  std::fclose(f);
  // The program runs in its own folder; ours stays where it is.
  char folder[256];
  int n = pk_io_fgetdir(program, folder, sizeof folder);
  char arg[PK_IO_PATH_MAX + 2];
  std::snprintf(arg, sizeof arg, "\"%s\"", program);
  return pf_spawnl(mode, path, arg, n > 0 ? folder : nullptr);
}

int pk_io_run_wait(const char* program) {
  int r = run(program, PF_P_WAIT);
  return r < 0 ? 0 : r;
}

int pk_io_run(const char* program) { return run(program, PF_P_NOWAIT); }
