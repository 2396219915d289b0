// Scan codes to characters for the US keyboard layout.
#include "input/pk_inp.h"

namespace {

// Translates a keyboard scan code and a shift flag into one character by searching a constant
// table. Each row holds a code with its plain and shifted characters, and the lookup returns one
// of the two, or 0 when the code has no row. It keeps no state, so calls may come in any order.
struct CharPair {
  BYTE code;
  char plain;
  char shifted;
};

// Digits, letters, punctuation, keypad '*', the space bar and four control
// keys (whose characters are the ones the text entry expects).
const CharPair inp_chars[] = {
    {DIK_1, '1', '!'}, {DIK_2, '2', '@'}, {DIK_3, '3', '#'}, {DIK_4, '4', '$'},
    {DIK_5, '5', '%'}, {DIK_6, '6', '^'}, {DIK_7, '7', '&'}, {DIK_8, '8', '*'},
    {DIK_9, '9', '('}, {DIK_0, '0', ')'},
    {DIK_Q, 'q', 'Q'}, {DIK_W, 'w', 'W'}, {DIK_E, 'e', 'E'}, {DIK_R, 'r', 'R'},
    {DIK_T, 't', 'T'}, {DIK_Y, 'y', 'Y'}, {DIK_U, 'u', 'U'}, {DIK_I, 'i', 'I'},
    {DIK_O, 'o', 'O'}, {DIK_P, 'p', 'P'}, {DIK_A, 'a', 'A'}, {DIK_S, 's', 'S'},
    {DIK_D, 'd', 'D'}, {DIK_F, 'f', 'F'}, {DIK_G, 'g', 'G'}, {DIK_H, 'h', 'H'},
    {DIK_J, 'j', 'J'}, {DIK_K, 'k', 'K'}, {DIK_L, 'l', 'L'}, {DIK_Z, 'z', 'Z'},
    {DIK_X, 'x', 'X'}, {DIK_C, 'c', 'C'}, {DIK_V, 'v', 'V'}, {DIK_B, 'b', 'B'},
    {DIK_N, 'n', 'N'}, {DIK_M, 'm', 'M'},
    {DIK_MINUS, '-', '_'}, {DIK_EQUALS, '=', '+'}, {DIK_LBRACKET, '[', '{'},
    {DIK_RBRACKET, ']', '}'}, {DIK_SEMICOLON, ';', ':'}, {DIK_APOSTROPHE, '\'', '"'},
    {DIK_GRAVE, '`', '~'}, {DIK_BACKSLASH, '\\', '|'}, {DIK_COMMA, ',', '<'},
    {DIK_PERIOD, '.', '>'}, {DIK_SLASH, '/', '?'},
    {DIK_MULTIPLY, '*', '*'}, {DIK_SPACE, ' ', ' '},
    {DIK_ESCAPE, 1, 1}, {DIK_BACK, 8, 8}, {DIK_TAB, 9, 9}, {DIK_RETURN, 19, 19},
};
static_assert(sizeof inp_chars / sizeof inp_chars[0] == 53, "53 pairs a table");

}  // namespace

int pk_inp_key_to_char(int code, int flags) {
  if (code < 0 || code >= PK_INP_KEYS) return 0;
  // Bit 0 of flags picks the shifted column and the other bits are ignored: DIK_1 gives '1' with
  // flags 0 or 2 and '!' with flags 1 or 3.
  for (const CharPair& p : inp_chars)
    if (p.code == code) return (flags & 1) ? p.shifted : p.plain;
  return 0;
}
