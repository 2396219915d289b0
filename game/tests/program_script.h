// The program run as a user starts it (program_run.h), driven by a script:
// between frames the script's steps press and let go keys (through the
// window system's own events), wait for the game to reach a state, or keep
// the next presented frame to compare with a reference picture. The test
// stands in for the timer, handing each frame its ticks, and for the clock
// the seed comes from.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

#include "game/game.h"
#include "game/tests/program_run.h"
#include "platform/pf_input_inject.h"
#include "render3d/tests/eng_reference.h"

namespace xrun {

// One step of a script, called between frames until it says it is done.
using Step = std::function<bool()>;

struct Shot {
  std::string name;
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
};

// A run of the program under a script.
class Run {
 public:
  // Ticks handed to each frame.
  int ticks_per_frame = 5;
  // The run gives up after this many frames.
  int frame_limit = 4000;
  std::vector<Step> steps;
  std::vector<Shot> shots;
  int frames = 0;
  int ticks = 0;
  int quits = 0;  // the program asked to close itself
  int refocused = 0;  // the focus given to the window while it had none
  bool finished = false;  // every step done
  std::string home;       // the run's scratch home
  // Called after each tick the game runs.
  std::function<void()> after_tick;

  // Runs the program; its exit code, or -1 without an X server.
  int start() {
    Watchdog watchdog(*this);
    program::Run run;
    if (!run.start("pkscript")) return -1;
    home = std::getenv("HOME");
    current_ = this;
    Layers.GetTickCount = []() -> DWORD { return 1; };
    Layers.PeekMessageA = [](MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
      return current_->peek(msg, window, first, last, remove);
    };
    Layers.pk_dsp_display_update = [] { current_->present(); };
    Layers.Engine_Quit = [] {
      current_->quits++;
      Engine_Quit();
    };
    Layers.Game_Tick = [] {
      current_->ticks++;
      current_->progress_++;
      Game_Tick();
      if (current_->after_tick) current_->after_tick();
    };
    const int code = run.run();
    user_files_ = read_user_files();
    current_ = nullptr;
    return code;
  }

  // A file of the run's per-user folder, as the run left it.
  std::string user_file(const std::string& name) const {
    for (const auto& [file, bytes] : user_files_)
      if (file == name) return bytes;
    return "";
  }
  // The same while the run goes on.
  std::string read_user_file(const std::string& name) const {
    std::ifstream in(home + "/data/Pellwick/Vermora/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const Shot* shot(const std::string& name) const {
    for (const Shot& s : shots)
      if (s.name == name) return &s;
    return nullptr;
  }

  // ---- steps ----

  // A key pressed, held for two frames and let go (SDL's key names); the
  // window system's event reaches the game a frame after it is sent.
  void tap(const char* key) {
    auto phase = std::make_shared<int>(0);
    steps.push_back([key, phase] {
      const int now = (*phase)++;
      if (now == 0) pf_inject_key(key, true);
      if (now == 3) pf_inject_key(key, false);
      return now >= 6;
    });
  }
  // A key tapped, then the menu's key cooldown waited out.
  void menu_key(const char* key) {
    tap(key);
    until([] { return Key_Cooldown == 0; });
  }
  void until(std::function<bool()> done) {
    steps.push_back(std::move(done));
  }
  void wait_frames(int n) {
    auto left = std::make_shared<int>(n);
    steps.push_back([left] { return (*left)-- <= 0; });
  }
  void act(std::function<void()> action) {
    steps.push_back([action] {
      action();
      return true;
    });
  }
  // The next frame presented is kept under the name.
  void take(const std::string& name) {
    auto asked = std::make_shared<bool>(false);
    steps.push_back([this, name, asked] {
      if (!*asked) {
        shot_wanted_ = name;
        *asked = true;
        return false;
      }
      return shot_wanted_.empty();
    });
  }

 private:
  BOOL peek(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    if (PeekMessageA(msg, window, first, last, remove)) return TRUE;
    if (Game_Running && Mode_Set.load() && !App_Active.load() && inactive_peeks_++ % 8 == 0) {
      // With no window manager here the window system may give the window
      // its focus late or never, or take it away: the run gives it, or it
      // would wait for ever.
      pf_inject_focus(true);
      refocused++;
    }
    if (!Game_Running || !App_Active.load() || !Mode_Set.load() || Pending_Ticks.load()) return FALSE;
    if (!focused_) {
      pf_inject_focus(true);
      focused_ = true;
    }
    if (finished || frames > frame_limit) {
      if (!finished) ADD_FAILURE() << "the script stopped at step " << next_ << " of " << steps.size();
      finished = true;
      if (!Game_Shut_Down && !close_posted_) {
        PostMessageA(pk_dsp_state.main_window, WM_CLOSE, 0, 0);
        close_posted_ = true;
      }
      return FALSE;
    }
    while (next_ < steps.size() && steps[next_]()) next_++;
    if (next_ >= steps.size()) finished = true;
    Pending_Ticks = ticks_per_frame;
    return FALSE;
  }
  void present() {
    frames++;
    progress_++;
    if (!shot_wanted_.empty()) {
      shots.push_back({shot_wanted_, program::read_view_halved(Screen_Bitmap.width, Screen_Bitmap.height),
                       Screen_Bitmap.width, Screen_Bitmap.height});
      shot_wanted_.clear();
    }
    pk_dsp_display_update();
  }

  std::vector<std::pair<std::string, std::string>> read_user_files() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* name : {"vermora.ini", "highscor.dat", "Warning.txt"}) out.push_back({name, read_user_file(name)});
    return out;
  }

  // A run that stops going on (no frame and no tick for minutes; a slow
  // machine still makes many a second) says where it stands and where every
  // thread waits, and ends, so that the test fails with that instead of
  // being killed silently.
  class Watchdog {
   public:
    explicit Watchdog(const Run& run) : run_(run), thread_([this] { watch(); }) {}
    ~Watchdog() {
      {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
      }
      wake_.notify_all();
      thread_.join();
    }

   private:
    void watch() {
      int seen = -1, still = 0;
      std::unique_lock<std::mutex> hold(lock_);
      while (!wake_.wait_for(hold, std::chrono::seconds(1), [this] { return done_; })) {
        const int now = run_.progress_.load();
        still = now == seen ? still + 1 : 0;
        seen = now;
        if (still >= k_stall_seconds) report();
      }
    }
    [[noreturn]] void report() const {
      std::fprintf(stderr,
                   "the run has not gone on for %d s: step %zu of %zu, %d frames, %d ticks; Game_Running %d "
                   "Game_Alive %d Game_Shut_Down %d App_Active %d Mode_Set %d Pending_Ticks %d; focus given back "
                   "%d times, close posted %d\n",
                   k_stall_seconds, run_.next_, run_.steps.size(), run_.frames, run_.ticks, int(Game_Running),
                   int(Game_Alive), int(Game_Shut_Down), int(App_Active.load()), int(Mode_Set.load()),
                   int(Pending_Ticks.load()), run_.refocused, int(run_.close_posted_));
      std::fflush(stderr);
      prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
      const std::string gdb = "command -v gdb >/dev/null && gdb -p " + std::to_string(getpid()) +
                              " -batch -iex 'set print thread-events off' -ex 'thread apply all bt' </dev/null 1>&2";
      if (std::system(gdb.c_str()) != 0) std::fprintf(stderr, "(no stacks: gdb could not attach)\n");
      std::abort();
    }

    static constexpr int k_stall_seconds = 90;
    const Run& run_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
  };

  std::atomic<int> progress_{0};  // frames and ticks, for the watchdog
  std::vector<std::pair<std::string, std::string>> user_files_;
  size_t next_ = 0;
  std::string shot_wanted_;
  bool focused_ = false;
  int inactive_peeks_ = 0;
  bool close_posted_ = false;
  static inline Run* current_ = nullptr;
};

// Every shot of the run against its reference picture beside the tests.
inline void expect_shots_match(const Run& run) {
  for (const Shot& s : run.shots) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 480);
    engtest::expect_reference_frame(s.pixels, std::string(PK_SOURCE_DIR) + "/game/tests/game_ref/" + s.name + ".png");
  }
}

}  // namespace xrun
