// Texture slots: a table growing by 100 zeroed slots, reference counts and a
// one-entry bind cache.
#include "render3d/gen_tex.h"

#include <GL/gl.h>

#include <cstring>

#include "core/pk_mem.h"
#include "render3d/gen_wrap.h"

// Hands out slot indices for OpenGL textures and keeps the table behind them. gen_tex_init must
// come first; a slot is then allocated, filled by upload, bound by index and given up by release,
// which deletes the texture when its count reaches zero. Upload and bind both record the current
// binding in one shared cache, which deletion and gen_tex_bind_reset clear.
static gen_tex_slot* g_slots = nullptr;
static int g_slot_count = 0;
static bool g_started = false;
static bool g_nearest = true;
static int g_size_max = 256;
// The binding last made through gen_tex_bind.
static GLenum g_bound_target = GLenum(-1);
// The value -1 stands for no known binding, so the next gen_tex_bind goes to OpenGL.
static GLuint g_bound_name = GLuint(-1);

static const int kGrowBy = 100;

// The range is tested before the table is read, so callers may pass the -1 of a failed
// gen_tex_alloc.
static bool in_use(int slot) { return slot >= 0 && slot < g_slot_count && g_slots[slot].used; }

void gen_tex_init(void) {
  if (g_started) return;
  g_slots = nullptr;
  g_slot_count = 0;
  g_started = true;
  gen_tex_bind_reset();
}

int gen_tex_alloc(void) {
  if (!g_started || !gen_wrap_context_ready()) return -1;
  // The lowest free slot is taken, so the index of a released texture comes back for a later one.
  int slot = 0;
  while (slot < g_slot_count && g_slots[slot].used) slot++;
  if (slot == g_slot_count) {
    // Growing may move the table: a pointer from gen_tex_slot_get must not be kept across this
    // call.
    auto* grown = static_cast<gen_tex_slot*>(
        pk_mem_realloc(g_slots, size_t(g_slot_count + kGrowBy) * sizeof(gen_tex_slot)));
    if (!grown) return -1;
    // The search and in_use read the used field of the new slots, which must therefore start at 0.
    memset(grown + g_slot_count, 0, kGrowBy * sizeof(gen_tex_slot));
    g_slots = grown;
    g_slot_count += kGrowBy;
  }
  gen_tex_slot& s = g_slots[slot];
  s = gen_tex_slot{};
  s.used = 1;
  glGenTextures(1, &s.name);
  s.references = 1;
  return slot;
}

static void upload_level(GLint level, const PK_BITMAP* b) {
  if (!b || !b->pixels || b->pixels == GEN_PIXELS_ELSEWHERE) return;
  // Rows have no padding.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (b->bpp == 24)
    glTexImage2D(GL_TEXTURE_2D, level, 3, b->width, b->height, 0, GL_RGB, GL_UNSIGNED_BYTE, b->pixels);
  else if (b->bpp == 32)
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, b->width, b->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 b->pixels);
  // Back to OpenGL's default for other code. With 4, a 24-bit row of 5 pixels would be read as 16
  // bytes instead of 15.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

int gen_tex_upload(int slot, const PK_BITMAP* bitmap, const gen_tex_levels* levels) {
  if (!gen_wrap_context_ready() || !in_use(slot) || !bitmap) return 0;
  gen_tex_slot& s = g_slots[slot];
  s.width = bitmap->width;
  s.height = bitmap->height;
  s.bpp = uint8_t(bitmap->bpp);
  glBindTexture(GL_TEXTURE_2D, s.name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, g_nearest ? GL_NEAREST : GL_LINEAR);
  // OpenGL's default filter needs mipmaps and would leave a texture with level 0 alone incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  upload_level(0, bitmap);
  if (levels && !(levels->flags & 1)) {
    int count = levels->count < 0 ? 0 : levels->count > 3 ? 3 : levels->count;
    for (int i = 0; i < count; i++) upload_level(i + 1, levels->level[i]);
    if (count > 0) {
      // Ends the mipmap chain at the last extra level: a count of 2 makes OpenGL use levels 0 to 2
      // and ask for no smaller ones.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, count);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    }
  }
  // The direct bind above is the current binding now.
  g_bound_target = GL_TEXTURE_2D;
  g_bound_name = s.name;
  return 1;
}

void gen_tex_bind(const char*, int, unsigned target, int slot) {
  if (!gen_wrap_context_ready() || !in_use(slot)) return;
  GLuint name = g_slots[slot].name;
  // The query below knows the 2D binding only, so other targets are bound again on each call.
  if (g_bound_target == target && g_bound_name == name && target == GL_TEXTURE_2D) {
    // Other code binds textures with its own calls: trust the cache only
    // while the context still has this texture bound.
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (GLuint(bound) == name) return;
  }
  glBindTexture(target, name);
  g_bound_target = target;
  g_bound_name = name;
}

void gen_tex_bind_reset(void) {
  g_bound_target = GLenum(-1);
  g_bound_name = GLuint(-1);
}

static void drop_levels(gen_tex_levels* levels) {
  if (!levels) return;
  // Slots can share the record; the last one to let go frees it.
  if (--levels->references > 0) return;
  for (int i = 0; i < 3; i++) {
    if (levels->level[i]) {
      pk_bit_free(levels->level[i]);
      pk_mem_free(levels->level[i]);
    }
  }
  pk_mem_free(levels);
}

void gen_tex_release(int slot) {
  if (!gen_wrap_context_ready() || !in_use(slot)) return;
  gen_tex_slot& s = g_slots[slot];
  if (--s.references > 0) return;
  glDeleteTextures(1, &s.name);
  // OpenGL may hand out a deleted name again, so the cache must not keep it.
  if (g_bound_name == s.name) gen_tex_bind_reset();
  drop_levels(s.levels);
  if (s.extra) pk_mem_free(s.extra);
  if (s.extra2) pk_mem_free(s.extra2);
  // Clears used, which makes the slot available, and the pointers just freed.
  s = gen_tex_slot{};
}

void gen_tex_release_all(void) {
  for (int i = 0; i < g_slot_count; i++) {
    if (!g_slots[i].used) continue;
    // With the count forced to 1, a single release frees the texture however many references were
    // held.
    g_slots[i].references = 1;
    gen_tex_release(i);
  }
}

void gen_tex_deinit(void) {
  if (g_slot_count > 0) {
    gen_tex_release_all();
    pk_mem_free(g_slots);
  }
  g_slots = nullptr;
  g_slot_count = 0;
  g_started = false;
}

bool gen_tex_slot_free(int slot) { return !in_use(slot); }
int gen_tex_slot_count(void) { return g_slot_count; }
const gen_tex_slot* gen_tex_slot_get(int slot) {
  return slot >= 0 && slot < g_slot_count ? &g_slots[slot] : nullptr;
}

int gen_tex_size_max(void) { return g_size_max; }
void gen_tex_size_max_set(int size) {
  // Other sizes are ignored: 64 & 63 is 0 and passes, 96 & 95 is 64 and does not.
  if (size >= 8 && size <= 256 && (size & (size - 1)) == 0) g_size_max = size;
}

// Without n > 0, zero would pass the bit test.
static bool power_of_two(int n) { return n > 0 && (n & (n - 1)) == 0; }

bool gen_tex_single_size(int width, int height) {
  return power_of_two(width) && power_of_two(height) && width <= g_size_max && height <= g_size_max;
}
