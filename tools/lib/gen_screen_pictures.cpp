// The pictures of the screens around the game: gfx\lngflags\flag_<abbr>.png
// for each language of the list, gfx\helpback.png behind the language
// screen, gfx\helppage.png behind the help text, and the attract mode's
// pictures gfx\pics\title.png, gallery.png and credits.png.
#include <string>
#include <vector>

#include "tools/lib/art.h"
#include "tools/lib/art_kit.h"
#include "tools/lib/datagen.h"

namespace datagen {

void gen_screen_pictures(const std::string& out) {
  struct Job {
    std::string file;
    std::function<picture::Canvas()> draw;
  };
  std::vector<Job> jobs;
  // The abbreviations of the language list (gen_texts).
  for (const char* abbr : {"EN", "FR", "ES", "DE", "IT", "PT"}) {
    std::string lower = abbr;
    for (char& c : lower) c = char(c - 'A' + 'a');
    jobs.push_back({"gfx/lngflags/flag_" + lower + ".png", [abbr] { return art::flag(abbr); }});
  }
  jobs.push_back({"gfx/helpback.png", art::language_screen});
  jobs.push_back({"gfx/helppage.png", art::help_screen});
  for (const char* name : {"title", "gallery", "credits"})
    jobs.push_back({std::string("gfx/pics/") + name + ".png", [name] { return art::attract_picture(name); }});
  std::vector<std::string> png(jobs.size());
  art::in_parallel(jobs.size(), [&](size_t i) { png[i] = picture::png_encode_quick(jobs[i].draw(), false); });
  for (size_t i = 0; i < jobs.size(); i++) write_file(out, jobs[i].file, png[i]);
}

}  // namespace datagen
