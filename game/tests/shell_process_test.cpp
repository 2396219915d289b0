// The game as real processes under the X server: it starts, runs, ends with
// code 0 when a second start asks it to ("-stop"), keeps one instance, and
// leaves its settings file behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class GameProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
    // Short: the instance sockets live under the runtime folder.
    home_ = "/tmp/pkshell-" + std::to_string(::getpid());
    fs::remove_all(home_);
    fs::create_directories(home_ + "/runtime");
    fs::permissions(home_ + "/runtime", fs::perms::owner_all);
  }
  void TearDown() override {
    for (pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // Starts the game from the run folder with its own home and runtime folders.
  pid_t start(const std::vector<std::string>& args, const std::string& log) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(PK_RUN_DIR) != 0) _exit(90);
      setenv("HOME", home_.c_str(), 1);
      setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (home_ + "/runtime").c_str(), 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      int fd = open((home_ + "/" + log).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
      std::vector<char*> argv;
      std::string program = std::string(PK_RUN_DIR) + "/vermora";
      argv.push_back(program.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(91);
    }
    running_.push_back(pid);
    return pid;
  }

  // The exit code once the process has ended within the time, else -1.
  int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  bool alive(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
  }

  // Waits until the instance's main window answers second starts.
  bool wait_ready(pid_t pid) {
    fs::path socket = home_ + "/runtime/pk-instance/vermoraclass.wnd";
    auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && alive(pid)) {
      if (fs::exists(socket)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // True once an X window titled "Vermora" is mapped (skipped without
  // xdotool).
  bool window_shown() {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return true;
    auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
      FILE* out = popen("xdotool search --onlyvisible --name '^Vermora$' 2>/dev/null", "r");
      char line[64] = "";
      bool found = out && std::fgets(line, sizeof(line), out) != nullptr;
      if (out) pclose(out);
      if (found) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string settings() {
    std::ifstream in(home_ + "/data/Pellwick/Vermora/vermora.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string log(const std::string& name) {
    std::ifstream in(home_ + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string home_;
  std::vector<pid_t> running_;
};

}  // namespace

TEST_F(GameProcess, OneInstanceRunsUntilASecondStartStopsIt) {
  pid_t first = start({}, "first.log");
  ASSERT_TRUE(wait_ready(first)) << log("first.log");
  EXPECT_TRUE(window_shown());
  // Let it run frames for a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(alive(first)) << log("first.log");

  // A second start hands over and ends without a game of its own.
  pid_t second = start({}, "second.log");
  EXPECT_EQ(wait_exit(second, std::chrono::seconds(30)), 0) << log("second.log");
  EXPECT_TRUE(alive(first));

  // "-stop" (any case) closes the running one: the stopper waits for its
  // window to go, at most eleven seconds, and the first is gone by then.
  pid_t stopper = start({"-window", "-STOP"}, "stopper.log");
  EXPECT_EQ(wait_exit(stopper, std::chrono::seconds(60)), 0) << log("stopper.log");
  EXPECT_EQ(wait_exit(first, std::chrono::seconds(5)), 0) << log("first.log");

  std::string ini = settings();
  for (const char* key : {"[Display]", "Resolution=", "Fullscreen=", "WindowPosition=",
                          "FullPosition=", "[Application]", "Language="}) {
    EXPECT_NE(ini.find(key), std::string::npos) << key << " in\n" << ini;
  }
  // Every block the run allocated was given back, and the OpenGL layer
  // recorded what it ran on.
  EXPECT_NE(ini.find("NumberAlloc=0\r\n"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("Renderer=\r\n"), std::string::npos) << ini;

  // With the first gone, a start runs normally again.
  pid_t third = start({}, "third.log");
  ASSERT_TRUE(wait_ready(third)) << log("third.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(alive(third));
  pid_t stopper2 = start({"-stop"}, "stopper2.log");
  EXPECT_EQ(wait_exit(stopper2, std::chrono::seconds(60)), 0) << log("stopper2.log");
  EXPECT_EQ(wait_exit(third, std::chrono::seconds(5)), 0) << log("third.log");
}
