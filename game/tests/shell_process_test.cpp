// The game as real processes on an X server of the tests' own: it starts
// from any folder, runs, ends with code 0 when a second start asks it to
// ("-stop"), keeps one instance, and leaves its settings file behind; with
// its data missing or its settings folder unwritable it says so and ends
// with a non-zero code.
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

#include "platform/tests/private_display.h"
#include "platform/tests/screenshot.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One server for the whole program: no other test's window takes the focus.
const PrivateDisplay& own_display() {
  static PrivateDisplay display;
  return display;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The one text-mode rule: every line ends in CR LF, with no other CR and no
// bare LF.
bool crlf_lines(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
  }
  return true;
}

bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// How a child is started.
struct Launch {
  std::vector<std::string> args;
  std::string folder = PK_RUN_DIR;                      // its current directory
  std::string program = std::string(PK_RUN_DIR) + "/vermora";
  bool display = true;                                  // without one, no box can show
  bool ordinary_user = false;                           // as "nobody" when the test runs as root
  std::vector<std::pair<std::string, std::string>> env;  // set last (an empty value unsets)
};

class GameProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateDisplay::available() && !std::getenv("DISPLAY")) GTEST_SKIP() << "no X server";
    if (PrivateDisplay::available()) {
      ASSERT_FALSE(own_display().name().empty()) << "no X server started";
      own_display().use();
    }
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
    // Nothing the game writes belongs in its own folder.
    for (const char* name : {"vermora.ini", "Warning.txt", "history.txt", "error.txt"})
      EXPECT_FALSE(fs::exists(std::string(PK_RUN_DIR) + "/" + name)) << name;
  }

  pid_t launch(const Launch& how, const std::string& log) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(how.folder.c_str()) != 0) _exit(90);
      setenv("HOME", home_.c_str(), 1);
      setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (home_ + "/runtime").c_str(), 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      if (!how.display) unsetenv("DISPLAY");
      for (const auto& [name, value] : how.env) {
        if (value.empty()) unsetenv(name.c_str());
        else setenv(name.c_str(), value.c_str(), 1);
      }
      int fd = open((home_ + "/" + log).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
      }
      if (how.ordinary_user && getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(92);
      std::vector<char*> argv;
      std::string program = how.program;
      argv.push_back(program.data());
      std::vector<std::string> copy = how.args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(91);
    }
    running_.push_back(pid);
    return pid;
  }
  pid_t start(const std::vector<std::string>& args, const std::string& log) {
    Launch how;
    how.args = args;
    return launch(how, log);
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

  std::string runtime_folder() const { return home_ + "/runtime/pk-instance"; }

  // Waits until the instance's main window answers second starts.
  bool wait_ready(pid_t pid) {
    fs::path socket = runtime_folder() + "/vermoraclass.wnd";
    auto end = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < end && alive(pid)) {
      if (fs::exists(socket)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // What a command prints, first line only.
  static std::string first_line(const std::string& command) {
    FILE* out = popen(command.c_str(), "r");
    char line[128] = "";
    bool got = out && std::fgets(line, sizeof(line), out) != nullptr;
    if (out) pclose(out);
    std::string s = got ? line : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  // The X window titled "Vermora" once it is mapped, else empty (always
  // "found" without xdotool).
  std::string shown_window() {
    if (!have("xdotool")) return "?";
    auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
      std::string id = first_line("xdotool search --onlyvisible --name '^Vermora$' 2>/dev/null");
      if (!id.empty()) return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }

  // "x y width height" of a window ("root" for the screen), from xwininfo.
  static std::string geometry(const std::string& window) {
    return first_line("xwininfo " + (window == "root" ? std::string("-root") : "-id " + window) +
                      " | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} "
                      "/Height:/{h=$2} END{print x, y, w, h}'");
  }

  // Stops the running instance with a second start's "-stop".
  void stop(pid_t running, const std::string& log, const Launch& how = Launch()) {
    Launch stop_how = how;
    stop_how.args = {"-stop"};
    pid_t stopper = launch(stop_how, log);
    EXPECT_EQ(wait_exit(stopper, std::chrono::seconds(60)), 0) << this->log(log);
    EXPECT_EQ(wait_exit(running, std::chrono::seconds(5)), 0);
  }

  std::string user_folder() const { return home_ + "/data/Pellwick/Vermora/"; }
  std::string settings() { return read_file(user_folder() + "vermora.ini"); }
  std::string log(const std::string& name) { return read_file(home_ + "/" + name); }

  std::string home_;
  std::vector<pid_t> running_;
};

}  // namespace

TEST_F(GameProcess, OneInstanceRunsUntilASecondStartStopsIt) {
  pid_t first = start({}, "first.log");
  ASSERT_TRUE(wait_ready(first)) << log("first.log");
  std::string window = shown_window();
  EXPECT_FALSE(window.empty());
  // Full screen covers the screen, without a window manager to place it.
  if (window != "?" && !window.empty() && have("xwininfo")) {
    EXPECT_EQ(geometry(window), geometry("root"));
  }
  // Let it run frames for a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_TRUE(alive(first)) << log("first.log");

  // A second start hands over and ends without a game of its own: it shows
  // no splash of its own, and the running window ends up with the focus.
  pid_t second = start({}, "second.log");
  EXPECT_EQ(wait_exit(second, std::chrono::seconds(30)), 0) << log("second.log");
  EXPECT_TRUE(alive(first));
  if (have("xdotool") && window != "?") {
    std::string focus;
    for (int i = 0; i < 400 && focus != window; ++i) {
      focus = first_line("xdotool getwindowfocus 2>/dev/null");
      if (focus != window) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(focus, window) << "the running instance is in front";
  }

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
  // The text files it wrote keep the one rule for line ends.
  for (const char* name : {"vermora.ini", "history.txt"}) {
    std::string text = read_file(user_folder() + name);
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_TRUE(crlf_lines(text)) << name;
  }
  // Its single-instance files went with it.
  EXPECT_TRUE(fs::is_empty(runtime_folder()));

  // With the first gone, a start runs normally again.
  pid_t third = start({}, "third.log");
  ASSERT_TRUE(wait_ready(third)) << log("third.log");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(alive(third));
  stop(third, "stopper2.log");
}

// Started from another folder, by its path or through a link, the game finds
// its data beside its executable and runs; its settings go to the user's
// folder, nothing to the folder it was started from.
TEST_F(GameProcess, StartsFromAnyFolderAndThroughALink) {
  const std::string elsewhere = home_ + "/elsewhere";
  fs::create_directories(elsewhere);
  fs::create_symlink(std::string(PK_RUN_DIR) + "/vermora", elsewhere + "/vermora-link");
  struct Row {
    const char* what;
    std::string folder, program;
  } rows[] = {
      {"from the root folder", "/", std::string(PK_RUN_DIR) + "/vermora"},
      {"through a link", elsewhere, "./vermora-link"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Launch how;
    how.folder = row.folder;
    how.program = row.program;
    pid_t game = launch(how, "game.log");
    ASSERT_TRUE(wait_ready(game)) << log("game.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(alive(game)) << log("game.log");
    stop(game, "stopper.log");
    EXPECT_EQ(log("game.log").find("Could not open"), std::string::npos) << log("game.log");
    EXPECT_FALSE(settings().empty());
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(elsewhere)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"vermora-link"});
}

// Without its data the game says so once (stderr, Warning.txt, a box where
// one can show) and ends at once with code 1; it never waits on a black
// window.
TEST_F(GameProcess, MissingDataEndsWithOneMessage) {
  const std::string folder = home_ + "/game";
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string message;
  } rows[] = {
      {"nothing beside the program", {},
       "The game's data was not found: " + folder + " holds neither resource.dat nor data/texts.txt."},
      {"a pack without the texts", {{"resource.dat", "not a pack"}},
       "The game's data is incomplete: data/texts.txt is neither in resource.dat nor in " + folder + "."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(std::string(PK_RUN_DIR) + "/vermora", folder + "/vermora");
    for (const auto& [name, content] : row.files) std::ofstream(folder + "/" + name, std::ios::binary) << content;
    Launch how;
    how.folder = "/";
    how.program = folder + "/vermora";
    how.display = false;
    pid_t game = launch(how, "missing.log");
    EXPECT_EQ(wait_exit(game, std::chrono::seconds(30)), 1) << log("missing.log");
    EXPECT_EQ(log("missing.log"), "[Error] " + row.message + "\n");
    EXPECT_EQ(read_file(folder + "/Warning.txt"), "Error: " + row.message + "\r\n");
  }
}

// A settings folder that cannot be written is named on stderr, with the
// reason, and the game ends with code 1.
TEST_F(GameProcess, AnUnwritableSettingsFolderIsNamed) {
  const std::string share = home_ + "/share";
  // Run as root, the ordinary user starts a copy of the program's folder:
  // the checkout may lie under a folder that only its owner may enter.
  std::string run_dir = PK_RUN_DIR;
  if (getuid() == 0) {
    run_dir = home_ + "/run";
    fs::copy(PK_RUN_DIR, run_dir, fs::copy_options::recursive);
  }
  struct Row {
    const char* what;
    bool ordinary_user;
    std::vector<std::pair<std::string, std::string>> env;
    std::string settings, reason;
  } rows[] = {
      // A file where the folder should be: not even root can write there.
      {"a file in the folder's place", false, {{"XDG_DATA_HOME", share}},
       share + "/Pellwick/Vermora/vermora.ini", "Not a directory"},
      // No home folder: the settings fall back to the program's folder, which
      // an ordinary user cannot write.
      {"a home that does not exist", true, {{"XDG_DATA_HOME", ""}, {"HOME", home_ + "/nobody-home"}},
       run_dir + "/vermora.ini", "Permission denied"},
      {"a read-only folder", true, {{"XDG_DATA_HOME", share + "/ro"}},
       share + "/ro/Pellwick/Vermora/vermora.ini", "Permission denied"},
  };
  fs::create_directories(share);
  std::ofstream(share + "/Pellwick") << "a file";
  fs::create_directories(share + "/ro/Pellwick/Vermora");
  for (const char* dir : {"/ro", "/ro/Pellwick", "/ro/Pellwick/Vermora"})
    fs::permissions(share + dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.ordinary_user && getuid() != 0 && row.settings.rfind(run_dir, 0) == 0 &&
        access(run_dir.c_str(), W_OK) == 0) {
      continue;  // the program's folder is this user's own
    }
    Launch how;
    how.env = row.env;
    how.ordinary_user = row.ordinary_user;
    if (row.ordinary_user) {
      how.folder = run_dir;
      how.program = run_dir + "/vermora";
    }
    how.display = false;
    pid_t game = launch(how, "settings.log");
    EXPECT_EQ(wait_exit(game, std::chrono::seconds(30)), 1) << log("settings.log");
    EXPECT_EQ(log("settings.log"),
              "[Vermora] Cannot write the settings file " + row.settings + ": " + row.reason + ".\n");
  }
  fs::permissions(share + "/ro", fs::perms::owner_all);
  fs::permissions(share + "/ro/Pellwick", fs::perms::owner_all);
  fs::permissions(share + "/ro/Pellwick/Vermora", fs::perms::owner_all);
}

// A window that another one covered shows its own picture again once
// uncovered: the game presents every frame over the whole window.
TEST_F(GameProcess, AnUncoveredWindowShowsItsPictureAgain) {
  if (!have("display") || !have("import") || !have("convert")) GTEST_SKIP() << "needs ImageMagick";
  pid_t game = start({}, "game.log");
  ASSERT_TRUE(wait_ready(game)) << log("game.log");
  ASSERT_FALSE(shown_window().empty());
  const std::string cover = home_ + "/cover.png", shot = home_ + "/shot.ppm";
  ASSERT_EQ(std::system(("convert -size 240x160 xc:'#FF00FF' " + cover).c_str()), 0);
  pid_t viewer = fork();
  if (viewer == 0) {
    execlp("display", "display", "-geometry", "+300+300", cover.c_str(), static_cast<char*>(nullptr));
    _exit(91);
  }
  // The magenta count of a square inside the cover's place on the screen.
  auto magenta = [&] {
    std::string command = "import -window root -crop 100x100+370+330 -depth 8 " + shot +
                          " && convert " + shot + " -fill black +opaque '#FF00FF' -fill white -opaque '#FF00FF' "
                          "-format '%[fx:round(mean*10000)]' info:";
    std::string n = first_line(command);
    return n.empty() ? -1 : std::stoi(n);
  };
  int covered = 0;
  for (int i = 0; i < 200 && covered < 10000; ++i) {
    covered = magenta();
    if (covered < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(covered, 10000) << "the cover is on the screen";
  kill(viewer, SIGTERM);
  waitpid(viewer, nullptr, 0);
  int left = covered;
  for (int i = 0; i < 200 && left != 0; ++i) {
    left = magenta();
    if (left != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(left, 0) << "the cover's picture stayed on the game's window";
  EXPECT_TRUE(alive(game));
  stop(game, "stopper.log");
}

// Full screen in its 640 x 480 mode the game's picture fills the screen: on
// a larger screen of its shape all of it, on one of another shape it is
// scaled to the screen's height, black only beside it; on a screen of its
// own size it is the screen. Leaving gives
// the screen back as it was, and the settings keep the mode.
TEST_F(GameProcess, ThePictureFillsTheScreenAtTheModesAspectRatio) {
  if (!PrivateDisplay::available() || !have("import") || !have("xwininfo")) GTEST_SKIP() << "needs Xvfb and ImageMagick";
  struct Row {
    const char* screen;
    int x, y, w, h;  // where the picture belongs
  } rows[] = {
      {"1024x768x24", 0, 0, 1024, 768},
      {"1280x720x24", 160, 0, 960, 720},
      {"640x480x24", 0, 0, 640, 480},
  };
  const std::string shot_file = home_ + "/shot.ppm";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.screen);
    PrivateDisplay display(row.screen);
    ASSERT_FALSE(display.name().empty()) << "no X server started";
    fs::remove_all(home_ + "/data");  // a first start
    Launch how;
    how.env = {{"DISPLAY", display.name()}};
    pid_t game = launch(how, "game.log");
    ASSERT_TRUE(wait_ready(game)) << log("game.log");
    const std::string root = first_line("env DISPLAY=" + display.name() + " xwininfo -root | awk '/geometry/{print $2}'");

    // The board's floor reaches the picture's left and right edges in its
    // lower rows (once a frame of the board is up); beside the picture all is
    // black.
    auto floor_at_edges = [&](const Screenshot& s) {
      int lit = 0, rows_seen = 0;
      for (int y = row.y + row.h * 3 / 4; y < row.y + row.h; ++y, ++rows_seen)
        if (s.at(row.x, y) != 0 && s.at(row.x + row.w - 1, y) != 0) ++lit;
      return lit * 10 >= rows_seen * 9;
    };
    Screenshot shot;
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
      shown = shot.take(display.name(), shot_file) && floor_at_edges(shot);
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(shown) << "the board fills the picture";
    int lit_outside = 0;
    for (int y = 0; y < shot.h; ++y)
      for (int x = 0; x < shot.w; ++x)
        if ((x < row.x || x >= row.x + row.w || y < row.y || y >= row.y + row.h) && shot.at(x, y) != 0) ++lit_outside;
    EXPECT_EQ(lit_outside, 0);

    stop(game, "stopper.log", how);
    EXPECT_EQ(first_line("env DISPLAY=" + display.name() + " xwininfo -root | awk '/geometry/{print $2}'"), root);
    const std::string ini = settings();
    EXPECT_NE(ini.find("Resolution=640x480x16\r\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("FullPosition=0,0,640,480\r\n"), std::string::npos) << ini;
  }
}
