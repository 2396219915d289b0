// Writes the game's data set into the folder named on the command line.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "tools/lib/datagen.h"
#include "tools/lib/pack_builder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: datagen <output folder>\n");
    return 2;
  }
  const std::string out = argv[1];
  try {
    std::filesystem::create_directories(out);
    datagen::forget_previous(out);
    // Each group of the data set adds its generator call here.
    datagen::gen_texts(out);
    datagen::gen_game_texts(out);
    datagen::gen_pictures(out);
    datagen::gen_engine_art(out);
    datagen::gen_board_level(out);
    datagen::gen_screen_pictures(out);
    datagen::gen_game_data(out);
    datagen::gen_music(out);
    datagen::gen_attract(out);
    datagen::gen_fonts(out);
    datagen::gen_anims(out);
    datagen::gen_sounds(out);
    datagen::gen_help(out);
    // Last: the resource pack of everything written above.
    pack::write_data_pack(out, datagen::written());
    datagen::record_written(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "datagen: %s\n", e.what());
    return 1;
  }
  return 0;
}
