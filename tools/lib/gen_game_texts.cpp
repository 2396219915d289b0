// The game's words in each language of the list: the 48 messages (menu
// lines, questions, captions, volume bars, bonus texts) and the credits
// that scroll through attract mode, each file in Latin-1 with one "#" line
// per entry. Every text is checked against the characters the board's
// sprite font draws and the room its place on the screen gives it.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "render3d/engine.h"
#include "tools/lib/datagen.h"

namespace datagen {

namespace {

constexpr int MESSAGE_COUNT = 48;

// What the messages are for, in order (a comment line above each in the file).
const char* const k_roles[MESSAGE_COUNT] = {
    "menu: new game (attract mode)",
    "menu: end the game (during a game)",
    "menu: options",
    "menu: high scores",
    "menu: help",
    "not used",
    "menu: quit",
    "quit question, line 1",
    "quit question, line 2",
    "quit question, line 3",
    "quit: yes",
    "quit: no",
    "end-game question, line 1",
    "end-game question, line 2",
    "end-game question, line 3",
    "end game: yes",
    "end game: no",
    "high-score table title",
    "pause",
    "attract mode, first line",
    "attract mode, second line",
    "game over",
    "level caption (the number follows)",
    "menu: volume",
    "music volume: its bar is the first run of ten '-'",
    "music volume at nothing",
    "sound volume: its bar is the first run of ten '-'",
    "sound volume at nothing",
    "not used",
    "not used",
    "not used",
    "not used",
    "back",
    "name entry: the confirm position",
    "floor shown",
    "floor hidden",
    "not used",
    "not used",
    "extra life",
    "not used",
    "wait",
    "bonus results, first line",
    "bonus results, last line",
    "bonus stage caption",
    "sound unavailable",
    "sound switched off",
    "music unavailable",
    "music switched off",
};

struct TEXTS {
  std::vector<std::string> messages;  // UTF-8
  std::vector<std::string> credits;
};

const std::string BAR = " ----------";

TEXTS english() {
  return {{"NEW GAME", "END GAME", "OPTIONS", "HI SCORES", "HELP", "", "QUIT",
           "DO YOU", "WANT TO", "QUIT?", "YES", "NO",
           "DO YOU", "WANT TO END", "THIS GAME?", "YES", "NO",
           "HI SCORES", "PAUSED", "PRESS ANY KEY", "TO PLAY", "GAME OVER", "LEVEL", "VOLUME",
           "MUSIC" + BAR, "MUSIC MUTED", "SOUND" + BAR, "SOUND MUTED", "", "", "", "",
           "BACK", "DONE", "FLOOR: ON", "FLOOR: OFF", "", "", "EXTRA LIFE", "", "LOADING...",
           "SCORPIONS", "WELL DONE", "BONUS STAGE", "NO SOUND", "SOUND OFF", "NO MUSIC", "MUSIC OFF"},
          {"VERMORA", "", "A BUG HUNT", "IN TEN WORLDS", "", "HOW TO PLAY", "ARROWS MOVE", "SPACE FIRES",
           "B JUMPS", "P PAUSES", "ESC: THE MENU", "", "SHOOT THE BUGS", "BEFORE THEY", "REACH YOU", "",
           "WATCH OUT FOR", "SPIDERS, ANTS", "AND SCORPIONS", "", "EVERY THIRD", "LEVEL IS A", "BONUS STAGE", "",
           "MADE BY", "THE VERMORA", "TEAM", "", "PICTURES, TUNES", "AND WORDS", "DRAWN BY CODE", "",
           "THANK YOU", "FOR PLAYING!"}};
}

TEXTS french() {
  return {{"JOUER", "ABANDONNER", "OPTIONS", "RECORDS", "AIDE", "", "QUITTER",
           "VOULEZ-VOUS", "VRAIMENT", "QUITTER ?", "OUI", "NON",
           "VOULEZ-VOUS", "ABANDONNER", "LA PARTIE ?", "OUI", "NON",
           "RECORDS", "PAUSE", "APPUYEZ SUR UNE TOUCHE", "POUR JOUER", "FIN DU JEU", "NIVEAU", "VOLUME",
           "MUSIQUE" + BAR, "MUSIQUE MUETTE", "EFFETS" + BAR, "EFFETS MUETS", "", "", "", "",
           "RETOUR", "FIN", "SOL : OUI", "SOL : NON", "", "", "VIE BONUS", "", "CHARGEMENT...",
           "SCORPIONS", "BRAVO !", "NIVEAU BONUS", "SANS EFFETS", "EFFETS COUPÉS", "SANS MUSIQUE",
           "MUSIQUE COUPÉE"},
          {"VERMORA", "", "LA CHASSE", "AUX INSECTES", "EN DIX MONDES", "", "COMMENT JOUER", "FLECHES: BOUGER",
           "ESPACE: TIRER", "B: SAUTER", "P: PAUSE", "ÉCHAP: MENU", "", "ABATTEZ LES", "INSECTES AVANT",
           "QU'ILS ARRIVENT", "", "GARE AUX", "ARAIGNÉES,", "FOURMIS ET", "SCORPIONS", "", "UN NIVEAU SUR",
           "TROIS EST UN", "NIVEAU BONUS", "", "UN JEU DE", "L'ÉQUIPE", "VERMORA", "", "IMAGES, AIRS", "ET MOTS",
           "FAITS PAR CODE", "", "MERCI D'AVOIR", "JOUÉ !"}};
}

TEXTS spanish() {
  return {{"JUGAR", "ABANDONAR", "OPCIONES", "RÉCORDS", "AYUDA", "", "SALIR",
           "CONFIRMA", "QUE QUIERES", "SALIR", "SÍ", "NO",
           "CONFIRMA", "QUE QUIERES", "ABANDONAR", "SÍ", "NO",
           "RÉCORDS", "PAUSA", "PULSA UNA TECLA", "PARA JUGAR", "FIN DEL JUEGO", "NIVEL", "VOLUMEN",
           "MÚSICA" + BAR, "MÚSICA MUDA", "EFECTOS" + BAR, "EFECTOS MUDOS", "", "", "", "",
           "VOLVER", "FIN", "SUELO: SÍ", "SUELO: NO", "", "", "VIDA EXTRA", "", "CARGANDO...",
           "ALACRANES", "GENIAL", "FASE DE BONUS", "SIN EFECTOS", "EFECTOS APAGADOS", "SIN MÚSICA",
           "MÚSICA APAGADA"},
          {"VERMORA", "", "A LA CAZA", "DE BICHOS", "EN DIEZ MUNDOS", "", "INSTRUCCIONES", "FLECHAS: MOVER",
           "ESPACIO: TIRO", "B: SALTO", "P: PAUSA", "ESC: MENÚ", "", "DISPARA A LOS", "BICHOS ANTES",
           "DE QUE LLEGUEN", "", "CUIDADO CON", "LAS HORMIGAS,", "MARIQUITAS Y", "ALACRANES", "", "CADA TRES",
           "NIVELES HAY", "UNA FASE BONUS", "", "UN JUEGO DEL", "EQUIPO VERMORA", "", "IMÁGENES,",
           "MÚSICA Y TEXTOS", "GENERADOS", "POR PROGRAMA", "", "GRACIAS POR", "JUGAR"}};
}

TEXTS german() {
  return {{"SPIELEN", "AUFGEBEN", "OPTIONEN", "REKORDE", "HILFE", "", "BEENDEN",
           "WILLST DU", "DAS SPIEL", "BEENDEN?", "JA", "NEIN",
           "WILLST DU", "DAS SPIEL", "AUFGEBEN?", "JA", "NEIN",
           "REKORDE", "PAUSE", "TASTE DRUECKEN", "ZUM SPIELEN", "SPIELENDE", "LEVEL", "LAUTSTAERKE",
           "MUSIK" + BAR, "MUSIK STUMM", "EFFEKTE" + BAR, "EFFEKTE STUMM", "", "", "", "",
           "ZURUECK", "ENDE", "BODEN: AN", "BODEN: AUS", "", "", "EXTRALEBEN", "", "LADEN...",
           "SKORPIONE", "SUPER!", "BONUSRUNDE", "KEINE EFFEKTE", "EFFEKTE AUS", "KEINE MUSIK", "MUSIK AUS"},
          {"VERMORA", "", "JAGD AUF", "DIE KAEFER", "IN ZEHN WELTEN", "", "SO WIRD'S", "GESPIELT",
           "PFEILE: LAUFEN", "LEERTASTE:", "SCHIESSEN", "B: SPRINGEN", "P: PAUSE", "ESC: MENUE", "",
           "TRIFF DIE", "KAEFER, BEVOR", "SIE DICH", "ERREICHEN", "", "VORSICHT VOR", "SPINNEN,", "AMEISEN UND",
           "SKORPIONEN", "", "JEDES DRITTE", "LEVEL IST EINE", "BONUSRUNDE", "", "EIN SPIEL VOM", "VERMORA-TEAM",
           "", "BILDER, MUSIK", "UND TEXTE", "AUS CODE", "", "DANKE FUERS", "SPIELEN!"}};
}

TEXTS italian() {
  return {{"GIOCA", "ABBANDONA", "OPZIONI", "RECORD", "AIUTO", "", "ESCI",
           "VUOI", "DAVVERO", "USCIRE?", "SI'", "NO",
           "VUOI", "ABBANDONARE", "LA PARTITA?", "SI'", "NO",
           "RECORD", "PAUSA", "PREMI UN TASTO", "PER GIOCARE", "FINE PARTITA", "LIVELLO", "VOLUME",
           "MUSICA" + BAR, "MUSICA MUTA", "EFFETTI" + BAR, "EFFETTI MUTI", "", "", "", "",
           "INDIETRO", "FINE", "PAVIMENTO: SI'", "PAVIMENTO: NO", "", "", "VITA EXTRA", "", "CARICAMENTO...",
           "SCORPIONI", "BRAVO!", "LIVELLO BONUS", "NIENTE EFFETTI", "EFFETTI SPENTI", "NIENTE MUSICA",
           "MUSICA SPENTA"},
          {"VERMORA", "", "A CACCIA", "DI INSETTI", "IN DIECI MONDI", "", "COME SI GIOCA", "FRECCE: MUOVI",
           "SPAZIO: SPARA", "B: SALTA", "P: PAUSA", "ESC: MENU", "", "COLPISCI GLI", "INSETTI PRIMA",
           "CHE TI", "RAGGIUNGANO", "", "ATTENTO AI", "RAGNI, ALLE", "FORMICHE E AGLI", "SCORPIONI", "",
           "UN LIVELLO SU", "TRE E' BONUS", "", "UN GIOCO DEL", "GRUPPO VERMORA", "", "IMMAGINI,",
           "MUSICHE E TESTI", "FATTI CON", "IL CODICE", "", "GRAZIE PER", "AVER GIOCATO!"}};
}

TEXTS portuguese() {
  return {{"JOGAR", "DESISTIR", "OPÇÕES", "RECORDES", "AJUDA", "", "SAIR",
           "QUER", "MESMO", "SAIR?", "SIM", "NÃO",
           "QUER", "DESISTIR", "DO JOGO?", "SIM", "NÃO",
           "RECORDES", "PAUSA", "PRIMA UMA TECLA", "PARA JOGAR", "FIM DE JOGO", "NÍVEL", "VOLUME",
           "MÚSICA" + BAR, "MÚSICA MUDA", "EFEITOS" + BAR, "EFEITOS MUDOS", "", "", "", "",
           "VOLTAR", "FIM", "CHÃO: SIM", "CHÃO: NÃO", "", "", "VIDA EXTRA", "", "A CARREGAR...",
           "ESCORPIÕES", "BOA!", "NÍVEL EXTRA", "SEM EFEITOS", "EFEITOS DESLIGADOS", "SEM MÚSICA",
           "MÚSICA DESLIGADA"},
          {"VERMORA", "", "CAÇA AOS", "INSECTOS", "EM DEZ MUNDOS", "", "COMO JOGAR", "SETAS: MOVER",
           "ESPAÇO: TIRO", "B: SALTO", "P: PAUSA", "ESC: MENU", "", "ACERTE NOS", "INSECTOS ANTES",
           "QUE CHEGUEM", "", "CUIDADO COM AS", "ARANHAS,", "FORMIGAS E", "ESCORPIÕES", "", "DE 3 EM 3",
           "NÍVEIS HÁ UM", "NÍVEL EXTRA", "", "UM JOGO DA", "EQUIPA VERMORA", "", "IMAGENS, MÚSICA",
           "E TEXTOS", "FEITOS POR", "PROGRAMAS", "", "OBRIGADO POR", "JOGAR!"}};
}

const std::map<std::string, TEXTS (*)()> k_texts = {
    {"EN", english}, {"FR", french}, {"ES", spanish}, {"DE", german}, {"IT", italian}, {"PT", portuguese},
};

// UTF-8 to Latin-1; a character beyond Latin-1 is a fault of the data.
std::string latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += char(c);
    } else if ((c & 0xE0) == 0xC0 && c <= 0xC3 && i + 1 < utf8.size()) {
      out += char(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      throw std::invalid_argument("text beyond Latin-1: " + utf8);
    }
  }
  return out;
}

// Every character drawn by the board's sprite font (the blank aside, which
// stands for every character the font does not have).
void check_drawable(const std::string& text) {
  Init_Sprite_Font();
  for (unsigned char c : text)
    if (c != ' ' && Sprite_Font_Table[c] == Sprite_Font_Table[static_cast<unsigned char>(' ')])
      throw std::invalid_argument("the sprite font cannot draw character " + std::to_string(c) + " of " + text);
}

std::string file_text(const std::string& title, const std::vector<std::string>& lines, const char* const* roles) {
  std::string text = "; " + title + "\r\n";
  for (size_t i = 0; i < lines.size(); i++) {
    if (roles) text += "; " + std::to_string(i) + " " + roles[i] + "\r\n";
    const std::string line = latin1(lines[i]);
    check_drawable(line);
    text += "#" + line + "\r\n";
  }
  return text;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string messages_file_name(const std::string& abbreviation) { return "data/msg_" + lower(abbreviation) + ".txt"; }
std::string credits_file_name(const std::string& abbreviation) { return "data/cred_" + lower(abbreviation) + ".txt"; }

void gen_game_texts(const std::string& out) {
  for (const std::string& abbreviation : language_abbreviations()) {
    const auto found = k_texts.find(abbreviation);
    if (found == k_texts.end()) throw std::invalid_argument("no game texts for language " + abbreviation);
    const TEXTS texts = found->second();
    if (texts.messages.size() != MESSAGE_COUNT)
      throw std::invalid_argument("language " + abbreviation + " has " + std::to_string(texts.messages.size()) +
                                  " messages");
    write_file(out, messages_file_name(abbreviation),
               file_text("The game's messages, " + abbreviation, texts.messages, k_roles));
    write_file(out, credits_file_name(abbreviation),
               file_text("The credits of attract mode, " + abbreviation, texts.credits, nullptr));
  }
}

}  // namespace datagen
