// Players: each player's ten controls, bound in five configurations to
// keyboard, mouse and joystick state bytes, resolved once a frame into one
// byte per control in the player's record.
#pragma once

#include <cstdint>

#include "platform/win_base.h"

enum {
  PK_PLAY_CONTROLS = 10,
  PK_PLAY_CONFIGS = 5,
  PK_PLAY_DEVICES = 3,  // keyboard, mouse, joystick
};

// The caller's record; only the control bytes and the joystick row are
// written by the player layer.
struct PK_PLAYER_INPUT {
  BYTE caller_head[56];
  BYTE control[PK_PLAY_CONTROLS];  // control 0 first
  BYTE joystick[40];               // the current bytes of codes 500..539 of the player's joystick
  BYTE caller_tail[430];
};
static_assert(sizeof(PK_PLAYER_INPUT) == 536, "player input record");

struct PK_PLAYER_INIT {
  int32_t report_errors;
};

struct PK_PLAYER {
  int32_t number;                   // player n reads joystick n
  BYTE enabled[PK_PLAY_CONFIGS];    // configuration k+1 takes part when non-zero
  // bound state byte of control c, device d, configuration k
  const BYTE* binding[PK_PLAY_CONTROLS][PK_PLAY_DEVICES][PK_PLAY_CONFIGS];
  const BYTE* joystick_row;
  PK_PLAYER_INPUT* record;
};

int pk_play_init(PK_PLAYER_INIT* init);
void pk_play_deinit();
int pk_play_register(PK_PLAYER_INPUT* record);
int pk_play_remove(PK_PLAYER_INPUT* record);
// Ten control codes follow the configuration; -1 keeps a control's bindings.
int pk_play_setup(PK_PLAYER_INPUT* record, int configuration, ...);
int pk_play_setup_table(PK_PLAYER_INPUT* record, const int16_t* codes, int configuration);
const BYTE* pk_play_get_control(int code, int player);
int pk_play_get_control_type(int code);
void pk_play_update();
