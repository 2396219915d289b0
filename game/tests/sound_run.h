// A run of the real program for the sound tests: a home folder of its own
// (removed before and after), the dummy audio driver, and a settings file
// whose [Sound] section the test gives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

struct sound_run_home {
  std::string home, settings;
  explicit sound_run_home(const char* tag, const char* sound_section) {
    namespace fs = std::filesystem;
    home = std::string("/tmp/") + tag + "-" + std::to_string(::getpid());
    fs::remove_all(home);
    fs::create_directories(home + "/runtime");
    fs::permissions(home + "/runtime", fs::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    settings = home + "/data/Pellwick/Vermora/vermora.ini";
    fs::create_directories(fs::path(settings).parent_path());
    std::ofstream(settings, std::ios::binary)
        << "[Display]\r\nResolution=640x480x16\r\nFullscreen=1\r\n[Application]\r\nLanguage=1\r\n"
        << sound_section;
  }
  std::string saved() const {
    std::ifstream in(settings, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  ~sound_run_home() { std::filesystem::remove_all(home); }
};
