// The data generator: writes the game's whole data set into a folder.
//
// Every generator is deterministic: the same build writes the same bytes.
// Each writes its files under the folder given (Windows-style names inside the
// game become subfolders here, in lower case: "data\texts.txt" is
// <out>/data/texts.txt).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace datagen {

// Writes a file, creating its folders. Text files are written exactly as
// given (callers put CR LF line ends themselves where the format wants them).
void write_file(const std::string& out, const std::string& name, const std::string& bytes);

// The names (relative to the output folder, '/' separated) of every file
// written so far, in the order written.
const std::vector<std::string>& written();

// Removes the files a previous run wrote into the folder; records the files
// written by this one (after the last write_file).
void forget_previous(const std::string& out);
void record_written(const std::string& out);

// data\texts.txt, the language list and Default.ini.
void gen_texts(const std::string& out);
// The abbreviations of the language list, in its order.
std::vector<std::string> language_abbreviations();

// The game's messages and credits in each language of the list.
void gen_game_texts(const std::string& out);
// Their files, relative to the output folder ('/' separated).
std::string messages_file_name(const std::string& abbreviation);
std::string credits_file_name(const std::string& abbreviation);

// The pictures: gfx\splash.png and a few sample pictures.
void gen_pictures(const std::string& out);

// The tile engine's data: data\transp.tab, data\font.dat and the worlds'
// backgrounds (gfx\backgrou).
void gen_engine_art(const std::string& out);

// The pictures of the screens around the game: the language flags, the
// language and help screens' backgrounds, the attract mode's pictures.
void gen_screen_pictures(const std::string& out);

// The board level: level\bug.def, its pictures (gfx\tiles, gfx\sprites)
// and level\bug.map.
void gen_board_level(const std::string& out);

// The game's own data: data\levels.txt and data\highscor.ori.
void gen_game_data(const std::string& out);

// The music: snd\1.s3m to snd\6.s3m, snd\demos.s3m, snd\hiscore.s3m and
// snd\toys.s3m.
void gen_music(const std::string& out);
// Attract mode: data\demos.txt, the picture levels it shows (level\title.def,
// gallery.def, credits.def over the attract pictures) and the recordings
// committed in tools/demos (level\level01.dem ...).
void gen_attract(const std::string& out);
// The picture ("^") and sprite ("&") lines of the board level's sprites
// named, for another level that shows them.
std::string board_sprite_lines(const std::vector<int>& numbers);

// The bitmap fonts: font\langfont32.fnt, font\langfont64.fnt,
// font\langfont_highlighted.fnt (the language screen) and font\helpfont.fnt
// (help text), each with its picture.
void gen_fonts(const std::string& out);

// The sample animations: gfx\anim\crawl.flc and gfx\anim\crawl.ogv.
void gen_anims(const std::string& out);

// The game's 30 sound effects, snd\weapon1.wav ... snd\extralif.wav.
void gen_sounds(const std::string& out);

// The help files of the six languages (data\help_<abbreviation>.txt).
void gen_help(const std::string& out);
// The help file of a language, as data\texts.txt names it.
std::string help_file_name(const std::string& abbreviation);
// The keys of the About box's section of a language, Latin-1.
std::vector<std::pair<std::string, std::string>> about_texts(const std::string& abbreviation);
// A UTF-8 text in Latin-1; throws for a character Latin-1 does not have.
std::string latin1(const std::string& utf8);

}  // namespace datagen
