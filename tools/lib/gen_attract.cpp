// Attract mode's data: data\demos.txt, the picture levels it shows between
// the recordings, and the recordings themselves.
//
// The recordings are made by the game (tools/record_demos, run by the
// build's record_demos target) and kept in tools/demos; they are copied in
// as they are. A recording that is not there is left out of the list.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/lib/datagen.h"

#ifndef PK_DEMOS_DIR
#error "PK_DEMOS_DIR names the folder of the committed recordings"
#endif

namespace datagen {
namespace {

struct Picture_Level {
  const char* name;  // level\<name>.def over gfx\pics\<name>.png
  int ticks;         // how long it shows
};

// A level that only shows its background: the sprites of the game's pools
// (1, 20, 120), of the menu's cursor (100) and of the sprite font the texts
// over it are drawn with (200 to 265).
std::string picture_def(const std::string& name) {
  std::vector<int> sprites = {1, 20, 100, 120};
  for (int s = 200; s <= 265; s++) sprites.push_back(s);
  std::string d = "; attract mode's picture \"" + name + "\"\r\n";
  for (const char* s : {"@a 20", "@b 20", "@c 12", "@d 128", "@e 32", "@f 256"}) d += std::string(s) + "\r\n";
  d += "@j gfx\\pics\\" + name + ".png,100,100\r\n";
  return d + board_sprite_lines(sprites);
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void gen_attract(const std::string& out) {
  const Picture_Level pictures[] = {{"title", 600}, {"gallery", 500}, {"credits", 500}};
  const char* recordings[] = {"level01.dem", "level02.dem", "level03.dem"};
  std::string list =
      "; Attract mode, from the top and round again: \"$\", the ticks to show, a blank and a picture\r\n"
      "; level's map; \"#\" and a recording; \"@\" unloads the picture level.\r\n";
  for (size_t i = 0; i < std::size(pictures); i++) {
    const std::string name = pictures[i].name;
    write_file(out, "level/" + name + ".def", picture_def(name));
    const std::string ticks = std::to_string(1000 + pictures[i].ticks).substr(1);
    list += "$" + ticks + " level\\" + name + ".map\r\n";
    if (i) list += "@\r\n";
    const std::filesystem::path recording = std::filesystem::path(PK_DEMOS_DIR) / recordings[i];
    if (!std::filesystem::exists(recording)) continue;
    write_file(out, std::string("level/") + recordings[i], read_all(recording));
    list += std::string("#level\\") + recordings[i] + "\r\n";
  }
  write_file(out, "data/demos.txt", list);
}

}  // namespace datagen
