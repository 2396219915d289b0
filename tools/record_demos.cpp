// Records the attract mode's demos: the game plays each one itself, from a
// scripted player, the way a person makes a recording (a new game on level 1,
// invulnerable, the recording key held in the first intro, Esc at the end),
// without a window. Each recording is then played back and must end in the
// state it was made in. The recordings and their end states go into the
// folder given; the build's record_demos target runs this into tools/demos.
//
//   record_demos <data folder> <folder of the recordings>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/pf_file.h"
#include "platform/win_msgbox.h"
#include "tools/lib/demo_player.h"

namespace fs = std::filesystem;

namespace {

int g_boxes = 0;

int report_box(const char* text, const char* caption, unsigned) {
  std::fprintf(stderr, "record_demos: %s: %s\n", caption ? caption : "", text ? text : "");
  g_boxes++;
  return IDOK;
}

// The recordings: their seeds, the scripted player's style, the ticks of play.
const demo::Take k_takes[] = {
    {"level01.dem", 11, 0, 6000},
    {"level02.dem", 23, 1, 7500},
    {"level03.dem", 37, 2, 15000},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: record_demos <data folder> <folder of the recordings>\n");
    return 2;
  }
  const fs::path data = fs::absolute(argv[1]), out = fs::absolute(argv[2]);
  // A folder of the run's own, the data linked in: what the game writes (the
  // recording, its logs) stays there.
  const fs::path work = fs::temp_directory_path() / ("pk-record-demos-" + std::to_string(::getpid()));
  int status = 0;
  try {
    fs::remove_all(work);
    fs::create_directories(work);
    for (const auto& entry : fs::directory_iterator(data))
      if (entry.path().filename() != "resource.dat") fs::create_symlink(entry.path(), work / entry.path().filename());
    fs::create_directories(out);
    fs::current_path(work);
    pf_set_message_box_capture(report_box);
    Game_Init(0, 639, 479);
    std::string states = "; recording, score and state hash at its end, written by record_demos with the recordings\n";
    // Where the game writes its recording.
    char folder[PK_IO_PATH_MAX], host[PK_IO_PATH_MAX];
    pk_io_get_write_dir("level10.dem", folder, sizeof folder);
    pf_path_to_os((std::string(folder) + "level10.dem").c_str(), host, sizeof host);
    const fs::path recording = host;
    for (const demo::Take& take : k_takes) {
      const demo::End_State made = demo::record(take);
      if (Recording || !fs::exists(recording)) throw std::runtime_error("Esc wrote no recording for " + take.file);
      fs::copy_file(recording, out / take.file, fs::copy_options::overwrite_existing);
      std::ofstream(work / "check.txt", std::ios::binary) << "#level10.dem\r\n";
      Demo_Entry = 0;
      const demo::End_State played = demo::play_back("check.txt", [] { return 5; });
      std::printf("%s: %d steps, %d random values, score %d, level %d of world %d\n", take.file.c_str(), made.steps,
                  made.values, made.score, Level, World);
      if (played.score != made.score || played.hash != made.hash || played.steps != made.steps)
        throw std::runtime_error(take.file + " does not play back as it was recorded");
      char line[128];
      std::snprintf(line, sizeof line, "%s %d %016" PRIx64 "\n", take.file.c_str(), made.score, made.hash);
      states += line;
    }
    Game_Exit();
    std::ofstream(out / "final_states.txt", std::ios::binary) << states;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "record_demos: %s\n", e.what());
    status = 1;
  }
  std::error_code ec;
  fs::current_path(data, ec);
  fs::remove_all(work, ec);
  return status ? status : g_boxes ? 1 : 0;
}
