#include "platform/pf_process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "platform/pf_file.h"

extern char** environ;

int pf_spawnl(int mode, const char* path, const char* arg0, const char* folder) {
  if (!path || !*path) return -1;
  char found[4096];
  if (!pf_path_to_os(path, found, sizeof found)) return -1;
  // The child may change folder before it starts: name it from the root.
  std::string host = found;
  if (host[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return -1;
    host = std::string(cwd) + "/" + host;
  }
  std::string dir;
  if (folder && *folder) {
    char d[4096];
    if (!pf_path_to_os(folder, d, sizeof d)) return -1;
    dir = d;
  }
  std::string name = arg0 ? arg0 : path;
  char* argv[] = {name.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  int r = posix_spawn(&pid, host.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return -1;

  if (mode == PF_P_NOWAIT) {
    // Nobody waits for it later: reap it in the background.
    std::thread([pid] {
      int st;
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return static_cast<int>(pid);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A program that cannot be executed ends with 127 from the child side.
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
