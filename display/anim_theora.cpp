// Ogg Theora video: the file is read 4096 bytes at a time into libogg's
// synchroniser, the first logical stream libtheora takes is decoded, and each
// frame shown is converted to RGBA when its time comes. Late frames are
// decoded and dropped, unless a second has gone by without one.
#include <ogg/ogg.h>
#include <theora/theora.h>

#include <cstring>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "display/anim_internal.h"

struct PK_ANIM_OGG {
  ogg_sync_state sync;
  ogg_stream_state stream;
  theora_info info;
  theora_comment comment;
  theora_state decoder;
  ogg_page page;
  ogg_packet packet;
  int found;          // Theora headers read: 0 none, 1 to 3
  bool info_ready;    // info and comment hold something to clear
  bool decoding;      // the decoder is set up
  bool end_of_file;
  bool clock_started;
  uint32_t clock_start;  // tick of the clock's first use
  double last_shown;     // clock when the last frame was shown
};

namespace {

constexpr int READ_SIZE = 4096;
constexpr int MAX_SIDE = 32767;
// The largest wait for a frame that one frame's time may ask for (ms).
constexpr double MAX_WAIT_MS = 1 << 30;

int pk_anim_theora_read(PK_ANIM* anim) {
  PK_ANIM_OGG* o = anim->ogg;
  char* buffer = ogg_sync_buffer(&o->sync, READ_SIZE);
  if (!buffer) {
    o->end_of_file = true;
    return 0;
  }
  size_t n = pk_io_fread(buffer, 1, READ_SIZE, anim->file);
  ogg_sync_wrote(&o->sync, static_cast<long>(n));
  if (n == 0) o->end_of_file = true;
  return static_cast<int>(n);
}

// Pages of other logical streams are refused by the stream itself.
void queue_page(PK_ANIM_OGG* o) {
  if (o->found) ogg_stream_pagein(&o->stream, &o->page);
}

void queue_pages(PK_ANIM_OGG* o) {
  while (ogg_sync_pageout(&o->sync, &o->page) > 0) queue_page(o);
}

// Seconds since the clock's first use with this animation.
double pk_anim_theora_clock(PK_ANIM_OGG* o, uint32_t now) {
  if (!o->clock_started) {
    o->clock_started = true;
    o->clock_start = now;
  }
  return static_cast<double>(now - o->clock_start) / 1000.0;
}

uint8_t clamp(double v) {
  int i = static_cast<int>(v);
  return static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
}

// ITU-R BT.601 studio range, each result truncated toward zero, then clamped.
void yuv_pixel(int y, int u, int v, uint8_t* out) {
  double d = 1.164 * (y - 16);
  out[0] = clamp(d + 1.596 * (v - 128));
  out[1] = clamp(d - 0.391 * (u - 128) - 0.813 * (v - 128));
  out[2] = clamp(d + 2.018 * (u - 128));
  out[3] = 255;
}

// The picture area of the decoded planes into the frame buffer, line after
// line. Chroma is indexed by the planes' own subsampling, so 4:2:0, 4:2:2
// and 4:4:4 all convert; nothing outside the planes is read.
void pk_anim_theora_yuv_to_rgb(PK_ANIM* anim, const yuv_buffer& yuv) {
  PK_ANIM_OGG* o = anim->ogg;
  int ox = static_cast<int>(o->info.offset_x), oy = static_cast<int>(o->info.offset_y);
  int width = anim->frame.width, height = anim->frame.height;
  if (ox + width > yuv.y_width) width = yuv.y_width - ox;
  if (oy + height > yuv.y_height) height = yuv.y_height - oy;
  if (width <= 0 || height <= 0 || yuv.uv_width <= 0 || yuv.uv_height <= 0) return;
  int hshift = yuv.uv_width < yuv.y_width ? 1 : 0;
  int vshift = yuv.uv_height < yuv.y_height ? 1 : 0;
  for (int i = 0; i < height; i++) {
    int cy = (oy + i) >> vshift;
    if (cy >= yuv.uv_height) cy = yuv.uv_height - 1;
    const uint8_t* yr = yuv.y + static_cast<ptrdiff_t>(oy + i) * yuv.y_stride;
    const uint8_t* ur = yuv.u + static_cast<ptrdiff_t>(cy) * yuv.uv_stride;
    const uint8_t* vr = yuv.v + static_cast<ptrdiff_t>(cy) * yuv.uv_stride;
    uint8_t* out = anim->frame.pixels + static_cast<size_t>(i) * anim->frame.width * 4;
    for (int x = 0; x < width; x++, out += 4) {
      int cx = (ox + x) >> hshift;
      if (cx >= yuv.uv_width) cx = yuv.uv_width - 1;
      yuv_pixel(yr[ox + x], ur[cx], vr[cx], out);
    }
  }
}

void release(PK_ANIM* anim) {
  PK_ANIM_OGG* o = anim->ogg;
  if (o) {
    if (o->found) ogg_stream_clear(&o->stream);
    if (o->decoding) theora_clear(&o->decoder);
    if (o->info_ready) {
      theora_comment_clear(&o->comment);
      theora_info_clear(&o->info);
    }
    ogg_sync_clear(&o->sync);
    pk_mem_free(o);
  }
  pk_mem_free(anim->frame.pixels);
  pk_mem_free(anim->name);
  if (anim->file) pk_io_fclose(anim->file);
  std::memset(anim, 0, sizeof *anim);
}

int fail(PK_ANIM* anim) {
  release(anim);
  return 0;
}

// Reads the pages that begin logical streams; the first whose first packet
// libtheora takes becomes the Theora stream. The first page that begins none
// is queued, and reading the headers starts.
void find_stream(PK_ANIM* anim) {
  PK_ANIM_OGG* o = anim->ogg;
  for (;;) {
    if (pk_anim_theora_read(anim) == 0) return;
    while (ogg_sync_pageout(&o->sync, &o->page) > 0) {
      if (!ogg_page_bos(&o->page)) {
        queue_page(o);
        return;
      }
      ogg_stream_state test;
      if (ogg_stream_init(&test, ogg_page_serialno(&o->page)) != 0) continue;
      ogg_stream_pagein(&test, &o->page);
      if (!o->found && ogg_stream_packetout(&test, &o->packet) == 1 &&
          theora_decode_header(&o->info, &o->comment, &o->packet) >= 0) {
        std::memcpy(&o->stream, &test, sizeof test);
        o->found = 1;
      } else {
        ogg_stream_clear(&test);
      }
    }
  }
}

// The second and third headers; false on a refused packet, a stream error or
// the end of the file.
bool read_headers(PK_ANIM* anim) {
  PK_ANIM_OGG* o = anim->ogg;
  while (o->found < 3) {
    int r = ogg_stream_packetout(&o->stream, &o->packet);
    if (r < 0) return false;
    if (r > 0) {
      if (theora_decode_header(&o->info, &o->comment, &o->packet) != 0) return false;
      o->found++;
      continue;
    }
    int page = ogg_sync_pageout(&o->sync, &o->page);
    if (page > 0) queue_page(o);
    else if (page == 0 && pk_anim_theora_read(anim) == 0) return false;
  }
  return true;
}

}  // namespace

int pk_anim_theora_open(PK_ANIM* anim, const char* name) {
  anim->file = pk_io_fopen(name, "rb");
  if (!anim->file) return 0;
  anim->ogg = static_cast<PK_ANIM_OGG*>(pk_mem_calloc(1, sizeof(PK_ANIM_OGG)));
  if (!anim->ogg) return fail(anim);
  PK_ANIM_OGG* o = anim->ogg;
  ogg_sync_init(&o->sync);
  theora_comment_init(&o->comment);
  theora_info_init(&o->info);
  o->info_ready = true;
  anim->kind = PK_ANIM_THEORA;

  find_stream(anim);
  if (o->found) {
    if (!read_headers(anim)) return fail(anim);
    const theora_info& ti = o->info;
    // Only sizes the record holds, a frame inside the coded one, a rate and
    // a chroma layout the conversion knows.
    if (ti.fps_numerator == 0 || ti.fps_denominator == 0 || ti.frame_width == 0 || ti.frame_height == 0 ||
        ti.frame_width > MAX_SIDE || ti.frame_height > MAX_SIDE || ti.width > 0x10000 || ti.height > 0x10000 ||
        ti.offset_x + ti.frame_width > ti.width || ti.offset_y + ti.frame_height > ti.height ||
        (ti.pixelformat != OC_PF_420 && ti.pixelformat != OC_PF_422 && ti.pixelformat != OC_PF_444))
      return fail(anim);
    if (theora_decode_init(&o->decoder, &o->info) != 0) return fail(anim);
    o->decoding = true;
    anim->frame.x = static_cast<int16_t>(ti.offset_x);
    anim->frame.y = static_cast<int16_t>(ti.offset_y);
    anim->frame.width = static_cast<int16_t>(ti.frame_width);
    anim->frame.height = static_cast<int16_t>(ti.frame_height);
    anim->frame.bpp = 32;
    anim->bits_per_pixel = 32;
    anim->frame_size = ti.frame_width * ti.frame_height;
    anim->delay = static_cast<uint32_t>(uint64_t(ti.fps_denominator) * 1000 / ti.fps_numerator);
    anim->frame.pixels = static_cast<uint8_t*>(pk_mem_calloc(size_t(ti.width) * ti.height, 4));
    anim->name = anim_copy_name(name);
    if (!anim->frame.pixels || !anim->name) return fail(anim);
  } else {
    theora_comment_clear(&o->comment);
    theora_info_clear(&o->info);
    o->info_ready = false;
  }
  queue_pages(o);
  return 1;
}

int pk_anim_theora_next_frame(PK_ANIM* anim) {
  PK_ANIM_OGG* o = anim->ogg;
  if (!o) return 0;
  uint32_t now = anim_tick();
  if (anim->frame_number > 0 && static_cast<int32_t>(now - anim->tick) < 0) return 1;
  if (!o->decoding) {
    pk_anim_theora_read(anim);
    queue_pages(o);
    return 0;
  }
  for (;;) {
    int r = ogg_stream_packetout(&o->stream, &o->packet);
    if (r == 0) {
      if (o->end_of_file) return 0;
      pk_anim_theora_read(anim);
      queue_pages(o);
      continue;
    }
    if (r < 0 || theora_decode_packetin(&o->decoder, &o->packet) != 0) continue;
    double t = theora_granule_time(&o->decoder, o->decoder.granulepos);
    double c = pk_anim_theora_clock(o, now);
    if (t - c >= 0 || c - o->last_shown >= 1.0) {
      yuv_buffer yuv;
      if (theora_decode_YUVout(&o->decoder, &yuv) == 0) pk_anim_theora_yuv_to_rgb(anim, yuv);
      o->last_shown = c;
      double wait = (t - c) * 1000;
      if (wait > MAX_WAIT_MS) wait = MAX_WAIT_MS;
      if (wait < -MAX_WAIT_MS) wait = -MAX_WAIT_MS;
      anim->tick = now + static_cast<uint32_t>(static_cast<int32_t>(wait));
      if (anim->frame_number < 0xFFFF) anim->frame_number++;
      return 1;
    }
  }
}

void pk_anim_theora_close(PK_ANIM* anim) { release(anim); }
