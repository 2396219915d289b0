// The program's resources: the menu in six languages with its command ids,
// the resource pack's name (string 101), the icon and the About dialog.
#include <cmath>

#include "game/game.h"

namespace {

// The menu texts of one language, in the order of the template below.
struct MENU_TEXTS {
  WORD language;
  const char* game;
  const char* language_menu;
  const char* back_to_game;
  const char* exit;
  const char* display;
  const char* low_res;
  const char* high_res;
  const char* fullscreen;
  const char* colors;
  const char* default_size;
  const char* window_size;
  const char* sound;
  const char* music;
  const char* effects;
  const char* quality;
  const char* quality_low;
  const char* quality_medium;
  const char* quality_high;
  const char* help;
  const char* help_topics;
  const char* about;
};

const MENU_TEXTS k_menu_texts[] = {
    {MAKELANGID(9, 1), "&Game", "&Language", "&Back to Game", "E&xit", "&Display",
     "&Low-res Fullscreen", "&High-res Fullscreen", "&Fullscreen\tF4", "256 &Colors (Faster)",
     "Default &Size", "&Window Size", "&Sound", "&Music\tF2", "Sound &Effects\tF3",
     "Music &Quality", "&Low", "&Medium", "&High", "&Help", "&Help Topics\tF1",
     "&About Vermora..."},
    {MAKELANGID(12, 1), "&Jeu", "&Langue", "&Retour au jeu", "&Quitter", "&Affichage",
     "Plein \xe9" "cran &basse r\xe9solution", "Plein \xe9" "cran &haute r\xe9solution",
     "&Plein \xe9" "cran\tF4", "256 &couleurs (plus rapide)", "&Taille par d\xe9" "faut",
     "Taille de la &fen\xeatre", "&Son", "&Musique\tF2", "&Effets sonores\tF3",
     "&Qualit\xe9 de la musique", "&Basse", "&Moyenne", "&Haute", "&Aide", "&Rubriques d'aide\tF1",
     "\xc0 &propos de Vermora..."},
    {MAKELANGID(10, 1), "&Juego", "&Idioma", "&Volver al juego", "&Salir", "&Pantalla",
     "Pantalla completa de &baja resoluci\xf3n", "Pantalla completa de &alta resoluci\xf3n",
     "Pantalla &completa\tF4", "256 c&olores (m\xe1s r\xe1pido)", "&Tama\xf1o predeterminado",
     "Tama\xf1o de &ventana", "&Sonido", "&M\xfasica\tF2", "&Efectos de sonido\tF3",
     "&Calidad de la m\xfasica", "&Baja", "&Media", "&Alta", "Ay&uda", "&Temas de ayuda\tF1",
     "&Acerca de Vermora..."},
    {MAKELANGID(7, 1), "&Spiel", "Spr&ache", "&Zur\xfc" "ck zum Spiel", "&Beenden", "&Anzeige",
     "Vollbild &niedrige Aufl\xf6sung", "Vollbild &hohe Aufl\xf6sung", "&Vollbild\tF4",
     "256 &Farben (schneller)", "&Standardgr\xf6\xdf" "e", "&Fenstergr\xf6\xdf" "e", "&Ton",
     "&Musik\tF2", "&Soundeffekte\tF3", "Musik&qualit\xe4t", "&Niedrig", "&Mittel", "&Hoch",
     "&Hilfe", "&Hilfethemen\tF1", "\xdc&" "ber Vermora..."},
    {MAKELANGID(16, 1), "&Gioco", "&Lingua", "&Torna al gioco", "&Esci", "&Schermo",
     "Schermo intero a &bassa risoluzione", "Schermo intero ad &alta risoluzione",
     "Schermo &intero\tF4", "256 &colori (pi\xf9 veloce)", "&Dimensione predefinita",
     "Dimensione della &finestra", "&Suono", "&Musica\tF2", "&Effetti sonori\tF3",
     "&Qualit\xe0 della musica", "&Bassa", "&Media", "&Alta", "&Aiuto", "&Argomenti della guida\tF1",
     "&Informazioni su Vermora..."},
    {MAKELANGID(22, 2), "&Jogo", "&L\xedngua", "&Voltar ao jogo", "&Sair", "&Ecr\xe3",
     "Ecr\xe3 inteiro de &baixa resolu\xe7\xe3o", "Ecr\xe3 inteiro de &alta resolu\xe7\xe3o",
     "Ecr\xe3 &inteiro\tF4", "256 &cores (mais r\xe1pido)", "&Tamanho predefinido",
     "Tamanho da &janela", "&Som", "&M\xfasica\tF2", "&Efeitos sonoros\tF3",
     "&Qualidade da m\xfasica", "&Baixa", "&M\xe9" "dia", "&Alta", "A&juda", "&T\xf3picos de ajuda\tF1",
     "&Acerca de Vermora..."},
};
constexpr int k_menu_languages = sizeof(k_menu_texts) / sizeof(k_menu_texts[0]);

// Bar: 0 the game menu with the Language submenu at 0; 1 the Display menu
// with the window-size submenu at 7; 2 the Sound menu with the quality
// submenu at 3; 3 Help.
constexpr int k_menu_items = 30;
PF_MENU_TEMPLATE_ITEM g_menus[k_menu_languages][k_menu_items];

const WORD P = MF_POPUP;
const WORD E = MF_END;
const WORD S = MF_SEPARATOR;

void build_menu(PF_MENU_TEMPLATE_ITEM* m, const MENU_TEXTS& t) {
  int i = 0;
  auto add = [&](WORD flags, WORD id, const char* text) { m[i++] = {flags, id, text}; };
  add(P, 0, t.game);
  add(P, 0, t.language_menu);
  add(E, 0, "English");  // placeholder, replaced by the language list
  add(0, CMD_BACK_TO_GAME, t.back_to_game);
  add(S, 0, nullptr);
  add(E, CMD_EXIT, t.exit);
  add(P, 0, t.display);
  add(0, PK_DSP_CMD_LOW_RES, t.low_res);
  add(0, PK_DSP_CMD_HIGH_RES, t.high_res);
  add(0, PK_DSP_CMD_FULLSCREEN, t.fullscreen);
  add(S, 0, nullptr);
  add(0, PK_DSP_CMD_256_COLORS, t.colors);
  add(0, PK_DSP_CMD_DEFAULT_SIZE, t.default_size);
  add(S, 0, nullptr);
  add(P | E, 0, t.window_size);
  add(E, 0, "640x480");  // placeholder, replaced by the window sizes
  add(P, 0, t.sound);
  add(0, 51001, t.music);
  add(0, 51002, t.effects);
  add(S, 0, nullptr);
  add(P | E, 0, t.quality);
  add(0, 51003, t.quality_low);
  add(0, 51004, t.quality_medium);
  add(E, 51005, t.quality_high);
  add(P | E, 0, t.help);
  add(0, CMD_HELP_TOPICS, t.help_topics);
  add(S, 0, nullptr);
  add(E, CMD_ABOUT, t.about);
}

// The icon: a round green bug with two dark eyes, drawn here.
constexpr int k_icon_size = 32;
uint32_t g_icon_pixels[k_icon_size * k_icon_size];
const PF_ICON_IMAGE k_icon = {k_icon_size, k_icon_size, g_icon_pixels};

void draw_icon() {
  for (int y = 0; y < k_icon_size; ++y) {
    for (int x = 0; x < k_icon_size; ++x) {
      double dx = x + 0.5 - 16.0, dy = y + 0.5 - 17.0;
      double r = std::sqrt(dx * dx + dy * dy);
      uint32_t pixel = 0;
      if (r < 13.0) {
        int shade = static_cast<int>(200 - r * 8);
        pixel = 0xFF000000u | (40u << 16) | (static_cast<uint32_t>(shade) << 8) | 30u;
        double ex = std::fabs(dx) - 5.0, ey = dy + 5.0;
        if (ex * ex + ey * ey < 6.0) pixel = 0xFF101010u;
      }
      g_icon_pixels[y * k_icon_size + x] = pixel;
    }
  }
}

// The About box: the icon beside the title and version, the licence and
// copyright lines, the memory figure, and OK in the band at the foot. The
// dialog procedure fills the texts.
const PF_DIALOG_ITEM k_about_items[] = {
    {-1, "\"VERMORA2\"", PF_DIALOG_ICON, 20, 18, 32, 32},
    {ABOUT_TITLE, "", PF_DIALOG_TITLE, 68, 18, 352, 16},
    {ABOUT_VERSION, "", PF_DIALOG_TEXT, 68, 36, 352, 16},
    {-1, "", PF_DIALOG_LINE, 68, 62, 352, 1},
    {ABOUT_LICENSE, "", PF_DIALOG_TEXT, 68, 72, 352, 28},
    {ABOUT_COPYRIGHT1, "", PF_DIALOG_TEXT, 68, 104, 352, 28},
    {ABOUT_COPYRIGHT2, "", PF_DIALOG_TEXT, 68, 136, 352, 28},
    {ABOUT_RESERVED, "", PF_DIALOG_TEXT, 68, 168, 352, 28},
    {ABOUT_MEMORY, "", PF_DIALOG_TEXT, 68, 200, 352, 16},
    {-1, "", PF_DIALOG_PANEL, 0, 228, 440, 48},
    {IDOK, "OK", PF_DIALOG_DEFAULT_BUTTON, 344, 239, 80, 26},
};
const PF_DIALOG_TEMPLATE k_about = {"About Vermora", k_about_items,
                                    int(sizeof k_about_items / sizeof k_about_items[0]), 440, 276};

const char k_pack_name[] = "resource.dat";

constexpr int k_resources = k_menu_languages + 3;
PF_RESOURCE g_resources[k_resources];

}  // namespace

void Game_Resources_Register(void) {
  static bool built = false;
  if (!built) {
    built = true;
    int r = 0;
    for (int n = 0; n < k_menu_languages; ++n) {
      build_menu(g_menus[n], k_menu_texts[n]);
      g_resources[r++] = {RT_MENU, "\"VERMORA2\"", k_menu_texts[n].language, g_menus[n],
                          static_cast<DWORD>(sizeof(g_menus[n]))};
    }
    g_resources[r++] = {RT_STRING, MAKEINTRESOURCEA(101), MAKELANGID(9, 1), k_pack_name,
                        static_cast<DWORD>(sizeof(k_pack_name))};
    draw_icon();
    g_resources[r++] = {RT_ICON, "\"VERMORA2\"", MAKELANGID(9, 1), &k_icon,
                        static_cast<DWORD>(sizeof(k_icon))};
    g_resources[r++] = {RT_DIALOG, "AboutBox", MAKELANGID(9, 1), &k_about,
                        static_cast<DWORD>(sizeof(k_about))};
  }
  pf_resources_register(g_resources, k_resources);
}
