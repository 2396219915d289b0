// Animations: what the module's files share. Only they include this.
#pragma once

#include <cstdint>

#include "display/pk_anim.h"

// The tick count the animations run by.
uint32_t anim_tick(void);

// FLI/FLC.
int pk_anim_flc_open(PK_ANIM* anim, const char* name);
int pk_anim_flc_next_frame(PK_ANIM* anim, int force);
void pk_anim_flc_close(PK_ANIM* anim);

// Ogg Theora.
int pk_anim_theora_open(PK_ANIM* anim, const char* name);
int pk_anim_theora_next_frame(PK_ANIM* anim);
void pk_anim_theora_close(PK_ANIM* anim);

// A tracked copy of the name, or null.
char* anim_copy_name(const char* name);
