// The help pages (one help file a language, in Latin-1) and the About box's
// texts of each language.
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/lib/datagen.h"

namespace datagen {

namespace {

struct LANGUAGE_HELP {
  const char* abbreviation;
  std::vector<const char*> lines;  // UTF-8
  std::vector<std::pair<const char*, const char*>> about;  // UTF-8
};

// Controls, the enemies and their points, the pick-ups and the bonus stage,
// as the game plays them.
const LANGUAGE_HELP k_help[] = {
    {"EN",
     {
         "How to play Vermora",
         "",
         "Arrows: move   Space: fire   B or Enter: jump",
         "P: pause   Esc: menu   F1: this page",
         "F2: music on/off   F3: sound effects on/off",
         "",
         "Bug chains wind down through the mushrooms:",
         "shoot every segment. Head 100, other parts 50.",
         "A mushroom takes a few shots (1 point). Stone",
         "ones stand firm, bombs blast all around them.",
         "Spiders 300-600, scorpions 200-500, ants and",
         "ladybugs 250. Any touch of them costs a life.",
         "Walk over an icon: double shot, cross, fan or",
         "the flame that burns its way through everything.",
         "Each life has 5 jumps: jump over the danger.",
         "Every third level is a bonus stage: 500 more",
         "per scorpion. Extra lives at 10000, 30000, ...",
     },
     {
         {"Title", "About %s"},
         {"Memory", "Memory in use: %d bytes"},
         {"Copyright1", "Copyright © 2026 the Vermora developers."},
         {"Copyright2", "Letters drawn from DejaVu Sans (Bitstream Vera licence)."},
         {"Reserved", "Pictures, sounds and music made by the game itself."},
         {"License", "Free to play, to copy and to give to your friends."},
     }},
    {"FR",
     {
         "Comment jouer à Vermora",
         "",
         "Flèches : bouger   Espace : tir   B, Entrée : saut",
         "P : pause   Échap : menu   F1 : cette page",
         "F2 : musique   F3 : effets sonores (oui / non)",
         "",
         "Les chaînes d'insectes descendent entre les",
         "champignons : abattez chaque anneau. Tête 100,",
         "les autres 50. Un champignon encaisse quelques",
         "tirs (1 point) ; ceux de pierre tiennent bon, les",
         "bombes soufflent tout autour. Araignées 300-600,",
         "scorpions 200-500, fourmis et coccinelles 250 :",
         "les toucher coûte une vie. Passez sur une icône :",
         "tir double, en croix, en éventail ou la flamme",
         "qui traverse tout. 5 sauts par vie contre le danger.",
         "Un niveau sur trois est un bonus : 500 de plus",
         "par scorpion. Vies en plus à 10000, 30000...",
     },
     {
         {"Title", "À propos de %s"},
         {"Memory", "Mémoire utilisée : %d octets"},
         {"Copyright1", "Copyright © 2026 les développeurs de Vermora."},
         {"Copyright2", "Lettres tirées de DejaVu Sans (licence Bitstream Vera)."},
         {"Reserved", "Images, sons et musique créés par le générateur du jeu."},
         {"License", "Jouez, copiez et offrez-le librement à vos amis."},
     }},
    {"ES",
     {
         "Cómo jugar a Vermora",
         "",
         "Flechas: mover   Espacio: disparo   B, Intro: salto",
         "P: pausa   Esc: menú   F1: esta página",
         "F2: música sí/no   F3: efectos de sonido sí/no",
         "",
         "Las cadenas de bichos bajan entre las setas:",
         "dispara a cada segmento. Cabeza 100, resto 50.",
         "Una seta aguanta varios disparos (1 punto); las",
         "de piedra resisten y las bombas arrasan alrededor.",
         "Arañas 300-600, escorpiones 200-500, hormigas y",
         "mariquitas 250. Tocarlos cuesta una vida.",
         "Pasa sobre un icono: disparo doble, en cruz, en",
         "abanico o la llama que lo atraviesa todo.",
         "Cada vida trae 5 saltos: salta sobre el peligro.",
         "Uno de cada tres niveles es de bonus: 500 más",
         "por escorpión. Vidas extra a 10000, 30000...",
     },
     {
         {"Title", "Acerca de %s"},
         {"Memory", "Memoria en uso: %d bytes"},
         {"Copyright1", "Copyright © 2026 los desarrolladores de Vermora."},
         {"Copyright2", "Letras de DejaVu Sans (licencia Bitstream Vera)."},
         {"Reserved", "Imágenes, sonidos y música creados por el propio juego."},
         {"License", "Libre para jugar, copiar y regalar a tus amigos."},
     }},
    {"DE",
     {
         "So spielt man Vermora",
         "",
         "Pfeile: laufen   Leertaste: Feuer   B, Enter: Sprung",
         "P: Pause   Esc: Menü   F1: diese Seite",
         "F2: Musik an/aus   F3: Soundeffekte an/aus",
         "",
         "Käferketten winden sich durch die Pilze herab:",
         "triff jedes Glied. Kopf 100, jedes andere 50.",
         "Ein Pilz hält ein paar Schüsse aus (1 Punkt);",
         "steinerne bleiben stehen, Bomben fegen alles weg.",
         "Spinnen 300-600, Skorpione 200-500, Ameisen und",
         "Marienkäfer 250. Jede Berührung kostet ein Leben.",
         "Lauf über ein Symbol: Doppelschuss, Kreuz, Fächer",
         "oder die Flamme, die sich durch alles brennt.",
         "Jedes Leben hat 5 Sprünge: spring über Gefahren.",
         "Jedes dritte Level ist eine Bonusrunde: 500 mehr",
         "je Skorpion. Extraleben bei 10000, 30000, ...",
     },
     {
         {"Title", "Über %s"},
         {"Memory", "Belegter Speicher: %d Byte"},
         {"Copyright1", "Copyright © 2026 die Entwickler von Vermora."},
         {"Copyright2", "Schrift aus DejaVu Sans (Bitstream-Vera-Lizenz)."},
         {"Reserved", "Bilder, Klänge und Musik erzeugt das Spiel selbst."},
         {"License", "Frei zum Spielen, Kopieren und Verschenken."},
     }},
    {"IT",
     {
         "Come si gioca a Vermora",
         "",
         "Frecce: muovi   Spazio: spara   B, Invio: salta",
         "P: pausa   Esc: menu   F1: questa pagina",
         "F2: musica sì/no   F3: effetti sonori sì/no",
         "",
         "Catene di insetti scendono tra i funghi:",
         "colpisci ogni anello. Testa 100, gli altri 50.",
         "Un fungo regge qualche colpo (1 punto); quelli",
         "di pietra resistono, le bombe spazzano i vicini.",
         "Ragni 300-600, scorpioni 200-500, formiche e",
         "coccinelle 250. Toccarli costa una vita.",
         "Passa su un'icona: doppio colpo, a croce, a",
         "ventaglio o la fiamma che attraversa tutto.",
         "Ogni vita ha 5 salti: salta oltre il pericolo.",
         "Un livello su tre è un bonus: 500 in più per",
         "scorpione. Vite extra a 10000, 30000 punti...",
     },
     {
         {"Title", "Informazioni su %s"},
         {"Memory", "Memoria in uso: %d byte"},
         {"Copyright1", "Copyright © 2026 gli sviluppatori di Vermora."},
         {"Copyright2", "Caratteri da DejaVu Sans (licenza Bitstream Vera)."},
         {"Reserved", "Immagini, suoni e musica creati dal generatore del gioco."},
         {"License", "Libero da giocare, copiare e regalare agli amici."},
     }},
    {"PT",
     {
         "Como jogar Vermora",
         "",
         "Setas: mover   Espaço: disparar   B, Enter: saltar",
         "P: pausa   Esc: menu   F1: esta página",
         "F2: música sim/não   F3: efeitos sonoros sim/não",
         "",
         "Cadeias de insectos descem entre os cogumelos:",
         "acerte em cada segmento. Cabeça 100, resto 50.",
         "Um cogumelo aguenta alguns tiros (1 ponto); os",
         "de pedra resistem, as bombas varrem tudo à volta.",
         "Aranhas 300-600, escorpiões 200-500, formigas e",
         "joaninhas 250. Tocar-lhes custa uma vida.",
         "Passe sobre um ícone: tiro duplo, em cruz, em",
         "leque ou a chama que atravessa tudo.",
         "Cada vida tem 5 saltos: salte sobre o perigo.",
         "Um nível em cada três é bónus: mais 500 por",
         "escorpião. Vidas extra aos 10000, 30000 pontos...",
     },
     {
         {"Title", "Acerca de %s"},
         {"Memory", "Memória em uso: %d bytes"},
         {"Copyright1", "Copyright © 2026 os criadores do Vermora."},
         {"Copyright2", "Letras do DejaVu Sans (licença Bitstream Vera)."},
         {"Reserved", "Imagens, sons e música criados pelo gerador do jogo."},
         {"License", "Livre para jogar, copiar e oferecer aos amigos."},
     }},
};

}  // namespace

std::string latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      const unsigned char next = static_cast<unsigned char>(utf8[++i]);
      if ((next & 0xC0) != 0x80) throw std::runtime_error("latin1: bad UTF-8 in \"" + utf8 + "\"");
      out += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
    } else {
      throw std::runtime_error("latin1: not a Latin-1 text: \"" + utf8 + "\"");
    }
  }
  return out;
}

std::string help_file_name(const std::string& abbreviation) {
  std::string lower;
  for (char c : abbreviation) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return "data\\help_" + lower + ".txt";
}

std::vector<std::pair<std::string, std::string>> about_texts(const std::string& abbreviation) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const LANGUAGE_HELP& language : k_help)
    if (abbreviation == language.abbreviation)
      for (const auto& [key, value] : language.about) out.push_back({key, latin1(value)});
  return out;
}

void gen_help(const std::string& out) {
  for (const LANGUAGE_HELP& language : k_help) {
    std::string text;
    auto key = [&](const std::string& name, const std::string& value) { text += name + "=" + value + "\r\n"; };
    text += "[Help]\r\n";
    key("Background", "gfx\\helppage.png");
    key("Font", "font\\helpfont.fnt");
    key("Text_X", "48");
    key("Text_Y", "36");
    key("Timeout", "1000");
    text += "[Text]\r\n";
    key("NumberOfLines", std::to_string(language.lines.size()));
    for (const char* line : language.lines) key("Text", latin1(line));
    std::string name = help_file_name(language.abbreviation);
    for (char& c : name)
      if (c == '\\') c = '/';
    write_file(out, name, text);
  }
}

}  // namespace datagen
