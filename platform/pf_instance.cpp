#include "platform/pf_instance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const uint32_t kMagic = 0x504B4931u;  // "PKI1"

// A private folder: made if missing, then it must be a real folder of ours
// that nobody else may enter.
bool private_folder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool write_all(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

// Reads exactly `size` bytes, waiting at most `timeout_ms` in all.
bool read_all(int fd, void* data, size_t size, int timeout_ms) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    pollfd pfd{fd, POLLIN, 0};
    int r = poll(&pfd, 1, timeout_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool socket_address(const char* class_name, sockaddr_un* addr) {
  std::string dir = pf_instance_dir();
  if (dir.empty()) return false;
  std::string path = dir + "/" + pf_instance_file_name(class_name, ".wnd");
  if (path.size() >= sizeof(addr->sun_path)) return false;
  std::memset(addr, 0, sizeof(*addr));
  addr->sun_family = AF_UNIX;
  std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
  return true;
}

int connect_to(const sockaddr_un& addr) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Server {
  std::string class_name;
  std::string path;
  pid_t owner = 0;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  pf_instance_handler handler = nullptr;
  std::thread thread;
};

std::mutex g_servers_lock;
// Never destroyed: a serving thread may outlive main() when the process
// exits without destroying its windows.
auto& g_servers = *new std::map<std::string, std::unique_ptr<Server>>;

// The lock files this process holds, by descriptor.
struct HeldLock {
  std::string path;
  pid_t owner;
};
std::mutex g_locks_lock;
auto& g_locks = *new std::map<int, HeldLock>;

// What this process made in the runtime folder goes with it, however main()
// ends; a process that is killed leaves them to be taken over. A child made
// by fork() that exits leaves its parent's alone.
void remove_at_exit() {
  {
    std::lock_guard<std::mutex> guard(g_servers_lock);
    for (auto& entry : g_servers)
      if (entry.second->owner == getpid()) unlink(entry.second->path.c_str());
  }
  std::lock_guard<std::mutex> guard(g_locks_lock);
  for (auto& entry : g_locks)
    if (entry.second.owner == getpid()) unlink(entry.second.path.c_str());
}

void remove_at_exit_once() {
  static std::mutex lock;
  static pid_t registered = 0;
  std::lock_guard<std::mutex> guard(lock);
  if (registered == getpid()) return;
  registered = getpid();
  std::atexit(remove_at_exit);
}

bool same_file(int fd, const std::string& path) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

void serve_one(Server* server, int fd) {
  // Only the same user may steer this instance.
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) return;
  uint32_t request[4];
  if (!read_all(fd, request, sizeof(request), 2000) || request[0] != kMagic) return;
  uint32_t answer = server->handler(server->class_name.c_str(), request[1], request[2], request[3]);
  uint32_t reply[2] = {kMagic, answer};
  write_all(fd, reply, sizeof(reply));
}

void serve_loop(Server* server) {
  for (;;) {
    pollfd pfd[2] = {{server->listen_fd, POLLIN, 0}, {server->wake[0], POLLIN, 0}};
    int r = poll(pfd, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (pfd[1].revents & (POLLIN | POLLHUP))) return;
    if (pfd[0].revents & POLLIN) {
      int fd = accept4(server->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        serve_one(server, fd);
        close(fd);
      }
    }
  }
}

}  // namespace

std::string pf_instance_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    struct stat st;
    if (stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) {
      std::string dir = std::string(runtime) + "/pk-instance";
      if (private_folder(dir)) return dir;
    }
  }
  std::string dir = "/tmp/pk-instance-" + std::to_string(getuid());
  return private_folder(dir) ? dir : std::string();
}

std::string pf_instance_file_name(const char* name, const char* suffix) {
  std::string out;
  uint32_t hash = 2166136261u;
  for (const char* p = name ? name : ""; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    hash = (hash ^ c) * 16777619u;
    // Windows names ignore case, so the file does too.
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", c);
      out += esc;
    }
  }
  if (out.size() > 60) {
    char tail[12];
    std::snprintf(tail, sizeof tail, "~%08X", hash);
    out = out.substr(0, 50) + tail;
  }
  return out + suffix;
}

int pf_instance_lock(const char* name, bool* already_held) {
  *already_held = false;
  std::string dir = pf_instance_dir();
  if (dir.empty()) return -1;
  std::string path = dir + "/" + pf_instance_file_name(name, ".lock");
  remove_at_exit_once();
  for (;;) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    int r;
    while ((r = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (r != 0) {
      *already_held = (errno == EWOULDBLOCK);
      close(fd);
      return -1;
    }
    // The holder before us removes the file as it lets go: a lock on a file
    // no longer under the name holds nothing.
    if (same_file(fd, path)) {
      std::lock_guard<std::mutex> guard(g_locks_lock);
      g_locks[fd] = HeldLock{path, getpid()};
      return fd;
    }
    close(fd);
  }
}

void pf_instance_unlock(int fd) {
  if (fd < 0) return;
  {
    std::lock_guard<std::mutex> guard(g_locks_lock);
    auto it = g_locks.find(fd);
    if (it != g_locks.end()) {
      // Removed while still held, so nobody takes a lock on it meanwhile.
      if (it->second.owner == getpid() && same_file(fd, it->second.path)) unlink(it->second.path.c_str());
      g_locks.erase(it);
    }
  }
  close(fd);
}

int pf_instance_serve(const char* class_name, pf_instance_handler handler) {
  std::lock_guard<std::mutex> guard(g_servers_lock);
  std::string key = pf_instance_file_name(class_name, "");
  if (g_servers.count(key)) return 1;
  remove_at_exit_once();
  sockaddr_un addr;
  if (!socket_address(class_name, &addr)) return 0;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    // A socket left by an instance that died: nobody answers on it.
    int other = (errno == EADDRINUSE) ? connect_to(addr) : -1;
    if (other >= 0 || errno != ECONNREFUSED) {
      if (other >= 0) close(other);
      close(fd);
      return 0;
    }
    unlink(addr.sun_path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
      close(fd);
      return 0;
    }
  }
  auto server = std::make_unique<Server>();
  server->class_name = class_name;
  server->path = addr.sun_path;
  server->owner = getpid();
  server->listen_fd = fd;
  server->handler = handler;
  if (listen(fd, 8) != 0 || pipe2(server->wake, O_CLOEXEC) != 0) {
    close(fd);
    unlink(server->path.c_str());
    return 0;
  }
  server->thread = std::thread(serve_loop, server.get());
  g_servers[key] = std::move(server);
  return 1;
}

void pf_instance_serve_stop(const char* class_name) {
  std::unique_ptr<Server> server;
  {
    std::lock_guard<std::mutex> guard(g_servers_lock);
    auto it = g_servers.find(pf_instance_file_name(class_name, ""));
    if (it == g_servers.end()) return;
    server = std::move(it->second);
    g_servers.erase(it);
  }
  // The socket goes first, so a second start no longer finds the window.
  if (server->owner == getpid()) unlink(server->path.c_str());
  close(server->wake[1]);
  server->thread.join();
  close(server->wake[0]);
  close(server->listen_fd);
}

int pf_instance_request(const char* class_name, uint32_t op, uint32_t message, uint32_t wparam,
                        uint32_t* answer) {
  sockaddr_un addr;
  if (!socket_address(class_name, &addr)) return 0;
  int fd = connect_to(addr);
  if (fd < 0) return 0;
  uint32_t request[4] = {kMagic, op, message, wparam};
  uint32_t reply[2] = {0, 0};
  bool ok = write_all(fd, request, sizeof(request)) && read_all(fd, reply, sizeof(reply), 3000) &&
            reply[0] == kMagic;
  close(fd);
  if (ok && answer) *answer = reply[1];
  return ok ? 1 : 0;
}
