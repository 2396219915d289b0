// Animations: opening by kind, the frame calls every kind shares, and the
// copy of a frame into a bitmap.
#include <cstring>

#include "core/pk_mem.h"
#include "display/anim_internal.h"
#include "display/pk_dsp.h"
#include "platform/win_kernel.h"

namespace {

PK_ANIM_TICK_FN g_tick = nullptr;

}  // namespace

uint32_t anim_tick(void) { return g_tick ? g_tick() : GetTickCount(); }

void pk_anim_tick_source_set(PK_ANIM_TICK_FN tick) { g_tick = tick; }

char* anim_copy_name(const char* name) {
  size_t n = std::strlen(name);
  char* copy = static_cast<char*>(pk_mem_malloc(n + 1));
  if (copy) std::memcpy(copy, name, n + 1);
  return copy;
}

int pk_anim_open(PK_ANIM* anim, const char* name, int kind) {
  if (!anim) return 0;
  std::memset(anim, 0, sizeof *anim);
  if (!name) return 0;
  if (kind == PK_ANIM_FLI || kind == PK_ANIM_FLC) return pk_anim_flc_open(anim, name);
  if (kind == PK_ANIM_THEORA) return pk_anim_theora_open(anim, name);
  return 0;
}

int pk_anim_next_frame(PK_ANIM* anim, int force) {
  if (!anim) return 0;
  if (anim->kind == PK_ANIM_THEORA) return pk_anim_theora_next_frame(anim);
  if (!anim->frame.pixels) return 0;
  return pk_anim_flc_next_frame(anim, force);
}

void pk_anim_rewind(PK_ANIM* anim) {
  if (!anim || anim->kind == PK_ANIM_THEORA) return;
  anim->frame_number = 0;
  anim->chunk_pos = anim->rewind_pos;
}

void pk_anim_clear(PK_ANIM* anim) {
  if (!anim || !anim->frame.pixels) return;
  std::memset(anim->frame.pixels, 0, static_cast<size_t>(anim->frame_size) * (anim->bits_per_pixel / 8));
}

void pk_anim_blit(PK_ANIM* anim, PK_BITMAP* dest, int mode) {
  if (!anim || !anim->frame.pixels || !dest) return;
  int flags = PK_COPY_CENTER;
  if (mode == 2 && (anim->frame.width != dest->width || anim->frame.height != dest->height))
    flags = PK_COPY_SCALE | PK_COPY_SOFTWARE;
  // A view lets the copy read the frame where it is. The 3D put would make
  // the view its own (a texture, a converted pixel block), so it gets a copy.
  if (anim->frame.bpp == dest->bpp && (!pk_dsp_state.mode_3d || (flags & PK_COPY_SOFTWARE))) {
    PK_BITMAP view = anim->frame;
    view.x = static_cast<int16_t>(anim->frame.x + dest->x);
    view.y = static_cast<int16_t>(anim->frame.y + dest->y);
    view.handle_3d = 0;
    pk_bit_copy(dest, &view, nullptr, nullptr, flags);
    return;
  }
  // The copy converts its operands in place: it gets a copy of the frame.
  PK_BITMAP temp;
  PK_RECT size{0, 0, static_cast<uint16_t>(anim->frame.width), static_cast<uint16_t>(anim->frame.height)};
  if (!pk_bit_alloc(&temp, &size, anim->frame.bpp)) return;
  std::memcpy(temp.pixels, anim->frame.pixels,
              static_cast<size_t>(anim->frame_size) * (anim->bits_per_pixel / 8));
  if (anim->frame.bpp <= 8 && anim->frame.palette) {
    temp.palette = pk_pal_alloc(anim->frame.palette, anim->frame.palette->count, anim->frame.palette->type);
    if (!temp.palette) {
      pk_bit_free(&temp);
      return;
    }
  }
  pk_bit_copy(dest, &temp, nullptr, nullptr, flags);
  pk_bit_free(&temp);
}

void pk_anim_close(PK_ANIM* anim) {
  if (!anim) return;
  if (anim->kind == PK_ANIM_THEORA) pk_anim_theora_close(anim);
  else pk_anim_flc_close(anim);
  std::memset(anim, 0, sizeof *anim);
}
