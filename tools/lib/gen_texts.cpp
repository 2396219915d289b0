// The start-up texts: data\texts.txt ([Application] keys and the splash
// sections), the language list and Default.ini, the settings a first run
// starts from.
#include <string>
#include <vector>

#include "tools/lib/datagen.h"

namespace datagen {

namespace {

struct LANGUAGE_TEXTS {
  const char* section;
  const char* name;
  const char* abbreviation;
  const char* fullscreen;
  const char* window;
  const char* splash_text;
};

// The order of the positions is the order of the menu languages.
const LANGUAGE_TEXTS k_languages[] = {
    {"English", "English", "EN", "&Fullscreen", "&Window", "Loading the bugs..."},
    {"French", "Fran\xe7" "ais", "FR", "&Plein \xe9" "cran", "&Fen\xeatre",
     "Chargement des insectes..."},
    {"Spanish", "Espa\xf1ol", "ES", "Pantalla &completa", "&Ventana", "Cargando los bichos..."},
    {"German", "Deutsch", "DE", "&Vollbild", "&Fenster", "Die K\xe4" "fer werden geladen..."},
    {"Italian", "Italiano", "IT", "Schermo &intero", "&Finestra", "Caricamento degli insetti..."},
    {"Portuguese", "Portugu\xeas", "PT", "Ecr\xe3 &inteiro", "&Janela",
     "A carregar os insectos..."},
};

// INI text: one "[Section]" line, then "Key=Value" lines, CR LF line ends.
class Ini {
 public:
  void section(const std::string& name) { text_ += "[" + name + "]\r\n"; }
  void key(const std::string& name, const std::string& value) {
    text_ += name + "=" + value + "\r\n";
  }
  void key(const std::string& name, int value) { key(name, std::to_string(value)); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

std::string windows_name(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::vector<std::string> language_abbreviations() {
  std::vector<std::string> out;
  for (const LANGUAGE_TEXTS& language : k_languages) out.push_back(language.abbreviation);
  return out;
}

void gen_texts(const std::string& out) {
  Ini texts;
  texts.section("Application");
  texts.key("StartSplash", "Splash");
  texts.key("INIFile", "vermora.ini");
  texts.key("Title", "Vermora");
  texts.key("Version", "Version 1.0");
  texts.key("LNGFile", "data\\languages.txt");
  texts.key("Class", "VermoraClass");
  texts.key("HLPFile", "data\\help_en.txt");
  for (const LANGUAGE_TEXTS& language : k_languages) {
    texts.section(std::string("Splash_") + language.abbreviation);
    texts.key("Bitmap", "gfx\\splash.png");
    texts.key("Text", language.splash_text);
    texts.key("PosX", 24);
    texts.key("PosY", 440);
    texts.key("ColorR", 255);
    texts.key("ColorG", 230);
    texts.key("ColorB", 120);
  }
  texts.section("Help");
  for (const LANGUAGE_TEXTS& language : k_languages)
    texts.key(std::string("Help_") + language.abbreviation, help_file_name(language.abbreviation));
  for (const LANGUAGE_TEXTS& language : k_languages) {
    texts.section(std::string("AboutBox_") + language.abbreviation);
    for (const auto& [key, value] : about_texts(language.abbreviation)) texts.key(key, value);
  }
  // The game's texts of each language (gen_game_texts).
  texts.section("Messages");
  for (const LANGUAGE_TEXTS& language : k_languages) {
    texts.key(std::string("Messages_") + language.abbreviation, windows_name(messages_file_name(language.abbreviation)));
    texts.key(std::string("Credits_") + language.abbreviation, windows_name(credits_file_name(language.abbreviation)));
  }
  write_file(out, "data/texts.txt", texts.text());

  Ini list;
  const int count = static_cast<int>(sizeof(k_languages) / sizeof(k_languages[0]));
  list.section("Languages");
  list.key("NumLanguages", count);
  list.key("Default", 1);
  list.key("MultiLanguages", 1);
  for (int n = 1; n <= count; ++n) {
    list.key("Included_" + two_digits(n), 1);
    list.key("Language_" + two_digits(n), k_languages[n - 1].section);
  }
  for (int n = 1; n <= count; ++n) {
    const LANGUAGE_TEXTS& language = k_languages[n - 1];
    list.section(language.section);
    list.key("Name", language.name);
    list.key("Abbreviation", language.abbreviation);
    list.key("Fullscreen", language.fullscreen);
    list.key("Window", language.window);
    list.key("Number", n);
    list.key("Characters", 1);
  }
  write_file(out, "data/languages.txt", list.text());

  // No [Application] Language: the first run asks for one.
  Ini defaults;
  defaults.section("Display");
  defaults.key("Resolution", "640x480x16");
  defaults.key("Fullscreen", 1);
  write_file(out, "default.ini", defaults.text());
}

}  // namespace datagen
