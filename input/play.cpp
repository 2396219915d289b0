// Players: ten controls each, bound in five configurations to the input
// layer's state bytes and resolved once a frame into the player's record.
#include <cstdarg>
#include <cstring>

#include "core/pk_error.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "input/pk_inp.h"
#include "input/pk_play.h"

namespace {

// Gives each registered player ten control bytes a frame. A player holds pointers straight into
// the input layer's state tables, one for each control, device and configuration; registering
// fills them with defaults and the setup calls replace them through apply. pk_play_update follows
// the pointers, so it belongs after pk_inp_update in a frame and never asks the devices itself.
// pk_play_init has to run first, since the players live in the list it creates.
const char* const play_messages[] = {
    "Passed a NULL player",
    "Tried to remove a player never registered",
    "Trying to assign control that doesn't exist",
    " ",
    "Trying to assign a configuration out of limit in pk_play_setup",
};

enum { MSG_NULL_RECORD = 0, MSG_UNREGISTERED = 1, MSG_NO_CONTROL = 2, MSG_CONFIGURATION = 4 };
enum { DEVICE_KEYBOARD = 0, DEVICE_MOUSE = 1, DEVICE_JOYSTICK = 2 };

// Codes in a configuration table that keep a binding or unbind one device.
enum { CODE_KEEP = -1, CODE_UNBIND_KEYBOARD = -2, CODE_UNBIND_MOUSE = -3, CODE_UNBIND_JOYSTICK = -4 };

PK_PLAYER_INIT* play_record;
int play_module = -1;
PK_LIST* play_list;
// The next player's number. Removing a player doesn't lower it, so a number isn't handed out twice
// before the next pk_play_init.
int play_count;

// The joystick row of players past the joystick table: never set.
const BYTE play_no_joystick[PK_INP_ROW] = {};

void report(int n) { pk_error_report(play_record, play_module, n); }

bool is_control(int code) {
  return (code >= 0 && code < PK_INP_KEYS) ||
         (code >= PK_INP_MOUSE_FIRST && code <= PK_INP_MOUSE_LAST) ||
         (code >= PK_INP_JOY_FIRST && code <= PK_INP_JOY_LAST);
}

int device_of(int code) {
  int type = pk_play_get_control_type(code);
  return type == PK_INP_JOY_FIRST ? DEVICE_JOYSTICK : type == PK_INP_MOUSE_FIRST ? DEVICE_MOUSE : DEVICE_KEYBOARD;
}

// The byte of an unbound slot: keyboard code 0, which is never set.
const BYTE* unbound() { return pk_play_get_control(0, 0); }

// Default bindings: keyboard, mouse (first player), joystick.
void bind_defaults(PK_PLAYER* p) {
  // The mouse table holds unswapped buttons, so the swap is made here, at binding time: with
  // swapped buttons the primary control reads code 409.
  const int primary = pk_inp_get_mouse_swap() ? PK_INP_MOUSE_BUTTON0 + 1 : PK_INP_MOUSE_BUTTON0;
  const int other = pk_inp_get_mouse_swap() ? PK_INP_MOUSE_BUTTON0 : PK_INP_MOUSE_BUTTON0 + 1;
  const int defaults[PK_PLAY_CONTROLS][PK_PLAY_DEVICES] = {
      {DIK_UP, PK_INP_MOUSE_UP, PK_INP_JOY_UP},
      {DIK_DOWN, PK_INP_MOUSE_DOWN, PK_INP_JOY_DOWN},
      {DIK_LEFT, PK_INP_MOUSE_LEFT, PK_INP_JOY_LEFT},
      {DIK_RIGHT, PK_INP_MOUSE_RIGHT, PK_INP_JOY_RIGHT},
      {DIK_I, PK_INP_MOUSE_FIRST + 4, PK_INP_JOY_Z_NEG},
      {DIK_O, PK_INP_MOUSE_FIRST + 5, PK_INP_JOY_Z_POS},
      {DIK_SPACE, primary, PK_INP_JOY_BUTTON0},
      {DIK_RETURN, other, PK_INP_JOY_BUTTON0 + 1},
      {DIK_RETURN, DIK_RETURN, DIK_RETURN},
      {DIK_ESCAPE, DIK_ESCAPE, DIK_ESCAPE},
  };
  // All five configurations get the same defaults, though registering enables just the first; one
  // enabled later by apply starts from these bindings where its codes say keep.
  for (int c = 0; c < PK_PLAY_CONTROLS; ++c) {
    for (int k = 0; k < PK_PLAY_CONFIGS; ++k) {
      for (int d = 0; d < PK_PLAY_DEVICES; ++d) {
        bool mouse_unbound = d == DEVICE_MOUSE && p->number != 0;
        p->binding[c][d][k] = mouse_unbound ? unbound() : pk_play_get_control(defaults[c][d], p->number);
      }
    }
  }
}

// Applies ten codes to configuration `configuration` of every player of the
// record. Codes are checked first, so a code that is no control changes
// nothing. With `table_codes`, -2, -3 and -4 unbind a device and every
// other negative code keeps; otherwise only -1 keeps.
int apply(PK_PLAYER_INPUT* record, int configuration, const int* codes, bool table_codes) {
  if (configuration < 1 || configuration > PK_PLAY_CONFIGS) {
    report(MSG_CONFIGURATION);
    return 0;
  }
  if (!record) {
    report(MSG_NULL_RECORD);
    return 0;
  }
  bool registered = false;
  if (play_list)
    for (pk_list_rewind(play_list); pk_list_has_next(play_list);)
      if (static_cast<PK_PLAYER*>(pk_list_next(play_list))->record == record) registered = true;
  if (!registered) {
    report(MSG_UNREGISTERED);
    return 0;
  }
  for (int c = 0; c < PK_PLAY_CONTROLS; ++c) {
    // With -2 for a control, a table call passes here and unbinds the keyboard below, while the
    // variadic call reports a control that doesn't exist.
    bool keeps = codes[c] == CODE_KEEP || (table_codes && codes[c] < 0);
    if (!keeps && !is_control(codes[c])) {
      report(MSG_NO_CONTROL);
      return 0;
    }
  }
  int k = configuration - 1;
  for (pk_list_rewind(play_list); pk_list_has_next(play_list);) {
    PK_PLAYER* p = static_cast<PK_PLAYER*>(pk_list_next(play_list));
    // One record may be registered more than once, and each such player gets the codes with its
    // own number, hence its own joystick.
    if (p->record != record) continue;
    p->enabled[k] = 1;
    for (int c = 0; c < PK_PLAY_CONTROLS; ++c) {
      int code = codes[c];
      // Only the slot of the code's own device changes: DIK_I for control 4 in configuration 2
      // sets binding[4][0][1] and leaves the mouse and joystick slots as they were.
      if (code >= 0) p->binding[c][device_of(code)][k] = pk_play_get_control(code, p->number);
      else if (table_codes && code == CODE_UNBIND_KEYBOARD) p->binding[c][DEVICE_KEYBOARD][k] = unbound();
      else if (table_codes && code == CODE_UNBIND_MOUSE) p->binding[c][DEVICE_MOUSE][k] = unbound();
      else if (table_codes && code == CODE_UNBIND_JOYSTICK) p->binding[c][DEVICE_JOYSTICK][k] = unbound();
    }
  }
  return 1;
}

}  // namespace

int pk_play_init(PK_PLAYER_INIT* init) {
  if (!init) return 0;
  play_record = init;
  play_module = pk_error_register("Player", play_messages);
  play_count = 0;
  return pk_list_create(&play_list) ? 1 : 0;
}

void pk_play_deinit() {
  if (!play_list) return;
  // The players are freed, their records aren't: those belong to the caller.
  for (pk_list_rewind(play_list); pk_list_has_next(play_list);) pk_mem_free(pk_list_next(play_list));
  pk_list_destroy(play_list);
  play_list = nullptr;
}

int pk_play_register(PK_PLAYER_INPUT* record) {
  if (!record) {
    report(MSG_NULL_RECORD);
    return 0;
  }
  if (!play_list) return 0;
  // Wipes the whole record, caller_head and caller_tail included, so the caller fills those in
  // after registering.
  std::memset(record, 0, sizeof *record);
  PK_PLAYER* p = static_cast<PK_PLAYER*>(pk_mem_calloc(1, sizeof(PK_PLAYER)));
  if (!p) return 0;
  p->number = play_count;
  p->record = record;
  const BYTE* row = pk_inp_state_address(p->number, PK_INP_JOY_FIRST);
  // Player 16 and later have no joystick row and get the zero row, so pk_play_update can copy
  // without a test.
  p->joystick_row = row ? row : play_no_joystick;
  p->enabled[0] = 1;
  bind_defaults(p);
  if (!pk_list_append(play_list, p)) {
    pk_mem_free(p);
    return 0;
  }
  ++play_count;
  return 1;
}

int pk_play_remove(PK_PLAYER_INPUT* record) {
  if (!record) {
    report(MSG_NULL_RECORD);
    return 0;
  }
  int removed = 0;
  while (play_list) {
    PK_PLAYER* found = nullptr;
    // Each walk ends before the removal and the next starts from the head, so the list never
    // changes under a walk; the outer loop repeats until no player has the record.
    for (pk_list_rewind(play_list); pk_list_has_next(play_list) && !found;) {
      PK_PLAYER* p = static_cast<PK_PLAYER*>(pk_list_next(play_list));
      if (p->record == record) found = p;
    }
    if (!found) break;
    pk_list_remove(play_list, found);
    pk_mem_free(found);
    ++removed;
  }
  if (!removed) {
    report(MSG_UNREGISTERED);
    return 0;
  }
  return 1;
}

int pk_play_setup(PK_PLAYER_INPUT* record, int configuration, ...) {
  int codes[PK_PLAY_CONTROLS];
  va_list args;
  va_start(args, configuration);
  // Ten arguments are read whatever was passed, so fewer is undefined behaviour. They are read as
  // int, which an int16_t argument becomes anyway.
  for (int& code : codes) code = va_arg(args, int);
  va_end(args);
  return apply(record, configuration, codes, false);
}

int pk_play_setup_table(PK_PLAYER_INPUT* record, const int16_t* table, int configuration) {
  if (!table) return 0;
  int codes[PK_PLAY_CONTROLS];
  for (int c = 0; c < PK_PLAY_CONTROLS; ++c) codes[c] = table[c];
  return apply(record, configuration, codes, true);
}

const BYTE* pk_play_get_control(int code, int player) {
  if (!is_control(code)) {
    report(MSG_NO_CONTROL);
    return nullptr;
  }
  if (code >= PK_INP_JOY_FIRST) {
    // Players past the joystick table read a row that is never set.
    const BYTE* b = pk_inp_state_address(player, code);
    return b ? b : &play_no_joystick[code - PK_INP_JOY_FIRST];
  }
  // Keyboard and mouse bytes are shared by all players; the player number matters for joysticks
  // alone.
  return pk_inp_state_address(0, code);
}

int pk_play_get_control_type(int code) {
  if (code >= 0 && code < PK_INP_KEYS) return 0;
  if (code >= PK_INP_MOUSE_FIRST && code <= PK_INP_MOUSE_LAST) return PK_INP_MOUSE_FIRST;
  if (code >= PK_INP_JOY_FIRST && code <= PK_INP_JOY_LAST) return PK_INP_JOY_FIRST;
  report(MSG_NO_CONTROL);
  return 0;
}

void pk_play_update() {
  if (!play_list) return;
  for (pk_list_rewind(play_list); pk_list_has_next(play_list);) {
    PK_PLAYER* p = static_cast<PK_PLAYER*>(pk_list_next(play_list));
    std::memcpy(p->record->joystick, p->joystick_row, sizeof p->record->joystick);
    for (int c = 0; c < PK_PLAY_CONTROLS; ++c) {
      BYTE b = 0;
      // The first enabled configuration with a non-zero byte wins. Within it the three bytes are
      // combined with OR, so a held key (0x80) and a mouse movement of 40 (0x28) give 0xA8:
      // non-zero means active, not how far.
      for (int k = 0; k < PK_PLAY_CONFIGS && !b; ++k)
        if (p->enabled[k])
          b = *p->binding[c][DEVICE_KEYBOARD][k] | *p->binding[c][DEVICE_MOUSE][k] |
              *p->binding[c][DEVICE_JOYSTICK][k];
      p->record->control[c] = b;
    }
  }
}
