// The game's pictures, drawn by code in the look of the splash picture. Each
// function returns one finished picture; the sprite numbers are those of the
// board level, whose definition gives the size each is shown at.
#pragma once

#include <string>

#include "tools/lib/picture.h"

namespace art {

// The shooter: 1 at rest, 2 moving up or down, 3 left, 4 right, 5..12 the
// phases of a jump.
picture::Canvas player(int sprite);
// The shot of weapon 0..4, and its icon (the HUD's and the pick-up's).
picture::Canvas shot(int weapon);
picture::Canvas weapon_icon(int weapon);
// The menu cursor (drawn mirrored, so it looks left here) and the HUD's
// pictures 294..298.
picture::Canvas cursor();
picture::Canvas hud(int sprite);

// Bug segments by heading (30..35), spiders (70..72), scorpions (75..78),
// the ladybug (80) and the ant (81), both looking left.
picture::Canvas bug_segment(int sprite);
picture::Canvas spider(int sprite);
picture::Canvas scorpion(int sprite);
picture::Canvas ladybug();
picture::Canvas ant();

// Mushrooms: every kind and stage (40..67, 110..119).
picture::Canvas mushroom(int sprite);

// Effects: explosions (120, 130..139) and flame-trail puffs (125..129).
picture::Canvas explosion(int sprite);
picture::Canvas flame(int sprite);

// The sprite font: the glyph of sprite 200..265.
picture::Canvas glyph(int sprite);

// The board of world 1..10: a floor tile per letter 'A'..'H', the earth
// wall below the board's edge, and the sky behind it.
picture::Canvas floor_tile(int world, char letter);
picture::Canvas wall(int world);
picture::Canvas sky(int world);

// The screens around the game: a language's flag (its abbreviation, as the
// language list spells it), the language screen's background, the help
// screen's, and the attract mode's pictures "title", "gallery" and "credits".
picture::Canvas flag(const std::string& abbreviation);
picture::Canvas language_screen();
picture::Canvas help_screen();
picture::Canvas attract_picture(const std::string& name);

}  // namespace art
