// The sprite font: thick rounded gold letters with a dark edge and a glossy
// top, like the title of the splash picture, one picture per glyph.
#include <cmath>
#include <string>
#include <vector>

#include "tools/lib/art.h"
#include "tools/lib/art_kit.h"

namespace art {
namespace {

using Line = std::vector<V2>;
using Glyph = std::vector<Line>;

// An arc of an ellipse from angle a0 to a1 (degrees; 0 is right, 90 down).
Line arc(float cx, float cy, float rx, float ry, float a0, float a1) {
  Line l;
  const int n = std::max(4, int(std::fabs(a1 - a0) / 15));
  for (int i = 0; i <= n; ++i) {
    const float a = (a0 + (a1 - a0) * float(i) / float(n)) * 3.14159265f / 180;
    l.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return l;
}
Line join(Line a, const Line& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Line dot(float x, float y) { return {{x, y}, {x + 0.01f, y}}; }

// Letters on a grid 4 wide and 6 high (y down); accents above 0, tails below 6.
Glyph letter(char c) {
  switch (c) {
    case 'A': return {{{0, 6}, {2, 0}, {4, 6}}, {{0.7f, 4}, {3.3f, 4}}};
    case 'B':
      return {join({{0, 6}, {0, 0}, {2.4f, 0}}, join(arc(2.4f, 1.5f, 1.4f, 1.5f, -90, 90), {{0, 3}})),
              join({{0, 3}, {2.5f, 3}}, join(arc(2.5f, 4.5f, 1.5f, 1.5f, -90, 90), {{0, 6}}))};
    case 'C': return {arc(2, 3, 2, 3, 318, 42)};
    case 'D': return {join({{0, 0}, {0, 6}, {1.6f, 6}}, join(arc(1.6f, 3, 2.4f, 3, 90, -90), {{0, 0}}))};
    case 'E': return {{{4, 0}, {0, 0}, {0, 6}, {4, 6}}, {{0, 3}, {3, 3}}};
    case 'F': return {{{4, 0}, {0, 0}, {0, 6}}, {{0, 3}, {3, 3}}};
    case 'G': return {join(arc(2, 3, 2, 3, 318, 0), {{2.2f, 3}})};
    case 'H': return {{{0, 0}, {0, 6}}, {{4, 0}, {4, 6}}, {{0, 3}, {4, 3}}};
    case 'I': return {{{2, 0}, {2, 6}}, {{1, 0}, {3, 0}}, {{1, 6}, {3, 6}}};
    case 'J': return {join({{1.6f, 0}, {3.5f, 0}, {3.5f, 4.3f}}, arc(1.9f, 4.3f, 1.6f, 1.7f, 0, 160))};
    case 'K': return {{{0, 0}, {0, 6}}, {{4, 0}, {0, 3.8f}}, {{1.4f, 2.6f}, {4, 6}}};
    case 'L': return {{{0, 0}, {0, 6}, {4, 6}}};
    case 'M': return {{{0, 6}, {0, 0}, {2, 3.5f}, {4, 0}, {4, 6}}};
    case 'N': return {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}};
    case 'O': return {arc(2, 3, 2, 3, 0, 360)};
    case 'P': return {join({{0, 6}, {0, 0}, {2.4f, 0}}, join(arc(2.4f, 1.6f, 1.6f, 1.6f, -90, 90), {{0, 3.2f}}))};
    case 'Q': return {arc(2, 3, 2, 3, 0, 360), {{2.5f, 4.5f}, {4.1f, 6.3f}}};
    case 'R':
      return {join({{0, 6}, {0, 0}, {2.4f, 0}}, join(arc(2.4f, 1.6f, 1.6f, 1.6f, -90, 90), {{0, 3.2f}})),
              {{2.0f, 3.2f}, {4, 6}}};
    case 'S': return {join(arc(2, 1.5f, 1.9f, 1.5f, 330, 90), arc(2, 4.5f, 2, 1.5f, -90, 150))};
    case 'T': return {{{0, 0}, {4, 0}}, {{2, 0}, {2, 6}}};
    case 'U': return {join(join({{0, 0}, {0, 4}}, arc(2, 4, 2, 2, 180, 0)), {{4, 0}})};
    case 'V': return {{{0, 0}, {2, 6}, {4, 0}}};
    case 'W': return {{{0, 0}, {1, 6}, {2, 2.5f}, {3, 6}, {4, 0}}};
    case 'X': return {{{0, 0}, {4, 6}}, {{4, 0}, {0, 6}}};
    case 'Y': return {{{0, 0}, {2, 3}, {4, 0}}, {{2, 3}, {2, 6}}};
    case 'Z': return {{{0, 0}, {4, 0}, {0, 6}, {4, 6}}};
    case '0': return {arc(2, 3, 1.75f, 3, 0, 360), {{2.6f, 1.9f}, {1.4f, 4.1f}}};
    case '1': return {{{0.9f, 1.3f}, {2.3f, 0}, {2.3f, 6}}, {{0.9f, 6}, {3.7f, 6}}};
    case '2': return {join(arc(2, 1.8f, 1.9f, 1.8f, 200, 380), {{0, 6}, {4, 6}})};
    case '3': return {arc(2, 1.6f, 1.8f, 1.6f, 210, 450), arc(2, 4.5f, 1.9f, 1.5f, 270, 510)};
    case '4': return {{{3, 6}, {3, 0}, {0, 4.2f}, {4, 4.2f}}};
    case '5': return {join({{3.8f, 0}, {0.6f, 0}, {0.35f, 2.9f}}, arc(2, 4.1f, 1.9f, 1.9f, 215, 515))};
    case '6': return {arc(2, 4.2f, 1.9f, 1.8f, 0, 360), {{3.4f, 0}, {1.4f, 1.3f}, {0.3f, 3.4f}, {0.15f, 4.2f}}};
    case '7': return {{{0, 0}, {4, 0}, {1.4f, 6}}};
    case '8': return {arc(2, 1.5f, 1.6f, 1.5f, 0, 360), arc(2, 4.5f, 1.9f, 1.5f, 0, 360)};
    case '9': return {arc(2, 1.8f, 1.9f, 1.8f, 0, 360), {{3.85f, 1.8f}, {3.6f, 2.8f}, {2.6f, 4.7f}, {0.6f, 6}}};
    case '-': return {{{0.7f, 3.4f}, {3.3f, 3.4f}}};
    case '!': return {{{2, 0}, {2, 4.1f}}, dot(2, 5.9f)};
    case '#': return {{{1.3f, 0.4f}, {0.8f, 5.6f}}, {{3.2f, 0.4f}, {2.7f, 5.6f}}, {{0, 2}, {4, 2}}, {{0, 4}, {4, 4}}};
    case '$': return {join(arc(2, 1.6f, 1.7f, 1.3f, 330, 90), arc(2, 4.2f, 1.8f, 1.3f, -90, 150)), {{2, -0.6f}, {2, 6.6f}}};
    case '%': return {{{3.7f, 0}, {0.3f, 6}}, arc(0.9f, 1.1f, 0.8f, 0.9f, 0, 360), arc(3.1f, 4.9f, 0.8f, 0.9f, 0, 360)};
    case '&':
      return {{{4, 6}, {1.2f, 2.5f}, {1.0f, 1.2f}, {1.8f, 0.2f}, {2.6f, 0.5f}, {2.7f, 1.5f}, {0.6f, 3.9f}, {0.5f, 5.2f},
               {1.5f, 6}, {2.6f, 5.8f}, {3.9f, 3.8f}}};
    case '\'': return {{{2, 0}, {1.8f, 1.7f}}};
    case '(': return {arc(3.4f, 3, 2.2f, 3.4f, 235, 125)};
    case ')': return {arc(0.6f, 3, 2.2f, 3.4f, -55, 55)};
    case '@':
      return {arc(2.1f, 3.2f, 0.8f, 1.0f, 0, 360), {{2.9f, 2.2f}, {2.9f, 4.0f}, {3.5f, 4.4f}, {4, 3.4f}},
              arc(2, 3.1f, 2, 2.9f, 15, -300)};
    case '*': return {{{2, 1.2f}, {2, 4.8f}}, {{0.5f, 2.1f}, {3.5f, 3.9f}}, {{0.5f, 3.9f}, {3.5f, 2.1f}}};
    case '\\': return {{{0.5f, 0}, {3.5f, 6}}};
    case ':': return {dot(2, 2.2f), dot(2, 5.8f)};
    case ',': return {{{2.1f, 5.6f}, {1.5f, 7.1f}}};
    case '=': return {{{0.5f, 2.3f}, {3.5f, 2.3f}}, {{0.5f, 4.1f}, {3.5f, 4.1f}}};
    case '.': return {dot(2, 5.8f)};
    case '+': return {{{2, 1.6f}, {2, 5.0f}}, {{0.3f, 3.3f}, {3.7f, 3.3f}}};
    case '?': return {join(arc(2, 1.6f, 1.8f, 1.6f, 200, 420), {{2, 3.7f}, {2, 4.2f}}), dot(2, 5.9f)};
    case '"': return {{{1.3f, 0}, {1.2f, 1.7f}}, {{2.7f, 0}, {2.6f, 1.7f}}};
    case ';': return {dot(2, 2.2f), {{2.1f, 5.6f}, {1.5f, 7.1f}}};
    case '/': return {{{3.5f, 0}, {0.5f, 6}}};
    default: return {};
  }
}

// Marks over and under letters.
Line acute() { return {{1.6f, -0.7f}, {2.8f, -1.9f}}; }
Line tilde() { return {{0.5f, -0.9f}, {1.3f, -1.6f}, {2.7f, -0.9f}, {3.5f, -1.6f}}; }

// The characters of sprites 200..265, in order (Latin-1; 0 the blank).
Glyph glyph_of(int sprite) {
  const int g = sprite - 200;
  if (g < 26) return letter(char('A' + g));
  if (g < 36) return letter(char('0' + g - 26));
  if (g == 36) return {};  // the blank, also every character the font lacks
  if (g == 37) return letter('-');
  if (g == 38) {  // character 255, a Y with a diaeresis
    Glyph y = letter('Y');
    y.push_back(dot(1.2f, -1.2f));
    y.push_back(dot(2.8f, -1.2f));
    return y;
  }
  if (g == 39) return letter('!');
  const char* signs = "#$%&'()@*\\:,=.+?\";/";
  if (g < 59) return letter(signs[g - 40]);
  // Ç Õ Ã É Í Ú Á
  Glyph out;
  switch (g - 59) {
    case 0: out = letter('C'), out.push_back({{2.1f, 6.0f}, {2.3f, 6.7f}, {1.4f, 7.3f}}); break;
    case 1: out = letter('O'), out.push_back(tilde()); break;
    case 2: out = letter('A'), out.push_back(tilde()); break;
    case 3: out = letter('E'), out.push_back(acute()); break;
    case 4: out = letter('I'), out.push_back(acute()); break;
    case 5: out = letter('U'), out.push_back(acute()); break;
    default: out = letter('A'), out.push_back(acute()); break;
  }
  return out;
}

}  // namespace

namespace {

// Gold strokes in three passes (dark edge, letter, highlight), as the title.
void gold_strokes(Sketch& s, const Glyph& lines, float ox, float oy, float unit) {
  const float top = oy, bottom = oy + 6 * unit;
  for (int pass = 0; pass < 3; ++pass)
    for (const Line& l : lines)
      for (size_t i = 0; i + 1 < l.size(); ++i) {
        const float dx = pass == 2 ? -unit * 0.14f : 0, dy = pass == 2 ? -unit * 0.18f : 0;
        const V2 a{ox + l[i].x * unit + dx, oy + l[i].y * unit + dy}, b{ox + l[i + 1].x * unit + dx, oy + l[i + 1].y * unit + dy};
        const float r = (pass == 0 ? 1.75f : pass == 1 ? 1.18f : 0.36f) * unit / 2;
        s.paint(std::min(a.x, b.x) - r - 1, std::min(a.y, b.y) - r - 1, std::max(a.x, b.x) + r + 1, std::max(a.y, b.y) + r + 1,
                [=](float x, float y) { return sd_capsule(x, y, a, b, r, r); },
                [=](float, float y) {
                  if (pass == 0) return rgb(40, 16, 30);
                  if (pass == 2) return rgb(255, 248, 210, 0.85f);
                  // Brighter toward the top of the line, deeper gold below.
                  const float t = std::clamp((y - top) / (bottom - top), 0.0f, 1.0f);
                  return mix(rgb(255, 214, 90), rgb(214, 132, 30), t);
                });
      }
}

}  // namespace

void gold_text(Sketch& s, const std::string& text, float x, float y, float unit) {
  for (char c : text) {
    gold_strokes(s, letter(c), x, y, unit);
    x += unit * 5.4f;
  }
}

picture::Canvas glyph(int sprite) {
  Sketch s(64, 64, 4);
  gold_strokes(s, glyph_of(sprite), 19.2f, 15, 6.4f);
  return s.finish();
}

}  // namespace art
