#include "platform/pf_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string slashes(const char* name) {
  std::string s = name ? name : "";
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool exists_exact(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Matches each component that does not exist as spelled against its folder,
// ignoring case, as the Windows file system does.
std::string resolve(const char* name) {
  std::string path = slashes(name);
  if (path.empty() || exists_exact(path)) return path;

  std::string out;
  size_t i = 0;
  if (path[0] == '/') {
    out = "/";
    i = 1;
  }
  bool matching = true;
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string comp = path.substr(i, end - i);
    std::string base = out.empty() ? "." : out;
    std::string chosen = comp;
    if (matching && !comp.empty() && comp != "." && comp != "..") {
      std::string candidate = out + comp;
      if (!exists_exact(candidate)) {
        chosen.clear();
        if (DIR* d = opendir(base.c_str())) {
          while (struct dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, comp.c_str()) == 0) {
              chosen = e->d_name;
              break;
            }
          }
          closedir(d);
        }
        if (chosen.empty()) {
          // Nothing by that name: the rest of the path is new.
          chosen = comp;
          matching = false;
        }
      }
    }
    out += chosen;
    if (end < path.size()) out += '/';
    i = end + 1;
  }
  return out;
}

// Text-mode stream over a binary one: CR LF <-> "\n".
struct TextStream {
  FILE* raw;
};

ssize_t text_read(void* cookie, char* buf, size_t size) {
  FILE* raw = static_cast<TextStream*>(cookie)->raw;
  size_t n = 0;
  while (n < size) {
    int c = getc(raw);
    if (c == EOF) break;
    if (c == '\r') {
      int next = getc(raw);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        ungetc(next, raw);
      }
    }
    buf[n++] = static_cast<char>(c);
  }
  if (n == 0 && ferror(raw)) return -1;
  return static_cast<ssize_t>(n);
}

ssize_t text_write(void* cookie, const char* buf, size_t size) {
  FILE* raw = static_cast<TextStream*>(cookie)->raw;
  for (size_t i = 0; i < size; ++i) {
    if (buf[i] == '\n' && putc('\r', raw) == EOF) return -1;
    if (putc(buf[i], raw) == EOF) return -1;
  }
  return static_cast<ssize_t>(size);
}

int text_seek(void* cookie, off64_t* pos, int whence) {
  FILE* raw = static_cast<TextStream*>(cookie)->raw;
  if (fseeko(raw, *pos, whence) != 0) return -1;
  off_t at = ftello(raw);
  if (at < 0) return -1;
  *pos = at;
  return 0;
}

int text_close(void* cookie) {
  TextStream* t = static_cast<TextStream*>(cookie);
  int r = fclose(t->raw);
  delete t;
  return r;
}

}  // namespace

FILE* pf_fopen(const char* name, const char* mode) {
  if (!name || !mode) return nullptr;
  std::string base;  // the mode without 't' and 'b'
  bool binary = false, text = false;
  for (const char* m = mode; *m; ++m) {
    if (*m == 'b') binary = true;
    else if (*m == 't') text = true;
    else base += *m;
  }
  if (base.empty()) return nullptr;
  std::string path = resolve(name);
  std::string raw_mode = base + "b";
  FILE* raw = std::fopen(path.c_str(), raw_mode.c_str());
  if (!raw) return nullptr;
  // A folder is no file to open (the C library here would open it for
  // reading).
  struct stat st;
  if (fstat(fileno(raw), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(raw);
    errno = EISDIR;
    return nullptr;
  }
  if (binary && !text) return raw;
  cookie_io_functions_t io = {text_read, text_write, text_seek, text_close};
  TextStream* t = new TextStream{raw};
  FILE* f = fopencookie(t, base.c_str(), io);
  if (!f) {
    std::fclose(raw);
    delete t;
    return nullptr;
  }
  // No buffer above the translation, so ftell and fseek see the file's own
  // positions (the file below keeps its buffer).
  setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

int pf_remove(const char* name) {
  if (!name) return -1;
  return std::remove(resolve(name).c_str());
}

int pf_rename(const char* from, const char* to) {
  if (!from || !to) return -1;
  return std::rename(resolve(from).c_str(), resolve(to).c_str());
}

BOOL CreateDirectoryA(LPCSTR path, void*) {
  if (!path) return FALSE;
  return mkdir(resolve(path).c_str(), 0755) == 0 ? TRUE : FALSE;
}

char* pf_getcwd(char* buffer, size_t size) {
  if (!buffer || size == 0) return nullptr;
  char host[4096];
  if (!getcwd(host, sizeof host)) return nullptr;
  if (pf_path_from_os(host, buffer, size) == 0) return nullptr;
  return buffer;
}

int pf_chdir(const char* path) {
  if (!path) return -1;
  return chdir(resolve(path).c_str());
}

int pf_file_exists(const char* name) {
  struct stat st;
  return name && *name && stat(resolve(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int pf_is_dir(const char* name) {
  struct stat st;
  return name && *name && stat(resolve(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static int sync_path(const char* name, int flags) {
  if (!name) return -1;
  int fd = open(resolve(name).c_str(), flags | O_CLOEXEC);
  if (fd < 0) return -1;
  int r = fsync(fd);
  close(fd);
  return r;
}

int pf_sync_file(const char* name) { return sync_path(name, O_RDONLY); }

int pf_sync_dir(const char* folder) {
  return sync_path(folder && *folder ? folder : ".", O_RDONLY | O_DIRECTORY);
}

size_t pf_path_from_os(const char* os_path, char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!os_path) return 0;
  size_t n = std::strlen(os_path);
  if (n + 1 > size) return 0;
  for (size_t i = 0; i < n; ++i) out[i] = os_path[i] == '/' ? '\\' : os_path[i];
  out[n] = 0;
  return n;
}

size_t pf_path_to_os(const char* name, char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  std::string path = resolve(name);
  if (path.size() + 1 > size) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return path.size();
}
