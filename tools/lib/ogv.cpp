// Ogg Theora clips: RGB to Y'CbCr (BT.601 studio range), libtheora's encoder
// and libogg's pages.
#include "tools/lib/ogv.h"

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ogv {

namespace {

void append_page(std::string& out, const ogg_page& page) {
  out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
  out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

void flush(ogg_stream_state& os, std::string& out) {
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) append_page(out, page);
}

void pageout(ogg_stream_state& os, std::string& out) {
  ogg_page page;
  while (ogg_stream_pageout(&os, &page)) append_page(out, page);
}

uint8_t clamp8(double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); }

// A small logical stream that no Theora decoder takes: its first packet on a
// page of its own, then a data packet, each numbered in order.
struct Other {
  ogg_stream_state os;
  long packetno = 0;
  explicit Other(int serial) { ogg_stream_init(&os, serial); }
  ~Other() { ogg_stream_clear(&os); }
  void packet(const std::string& bytes, bool last) {
    ogg_packet op{};
    op.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data()));
    op.bytes = static_cast<long>(bytes.size());
    op.b_o_s = packetno == 0;
    op.e_o_s = last;
    op.granulepos = packetno;
    op.packetno = packetno++;
    ogg_stream_packetin(&os, &op);
  }
};

}  // namespace

std::string encode(const Clip& clip, const std::vector<std::vector<uint8_t>>& frames) {
  const int w = clip.width, h = clip.height;
  if (w <= 0 || h <= 0 || frames.empty()) throw std::runtime_error("ogv: empty clip");
  th_info ti;
  th_info_init(&ti);
  ti.frame_width = static_cast<ogg_uint32_t>((w + clip.offset_x + 15) & ~15);
  ti.frame_height = static_cast<ogg_uint32_t>((h + clip.offset_y + 15) & ~15);
  ti.pic_width = static_cast<ogg_uint32_t>(w);
  ti.pic_height = static_cast<ogg_uint32_t>(h);
  ti.pic_x = static_cast<ogg_uint32_t>(clip.offset_x);
  ti.pic_y = static_cast<ogg_uint32_t>(clip.offset_y);
  ti.fps_numerator = static_cast<ogg_uint32_t>(clip.fps_numerator);
  ti.fps_denominator = static_cast<ogg_uint32_t>(clip.fps_denominator);
  ti.aspect_numerator = ti.aspect_denominator = 1;
  ti.colorspace = TH_CS_UNSPECIFIED;
  ti.pixel_fmt = clip.chroma == Chroma::c420 ? TH_PF_420 : clip.chroma == Chroma::c422 ? TH_PF_422 : TH_PF_444;
  ti.target_bitrate = 0;
  ti.quality = clip.quality;
  ti.keyframe_granule_shift = 6;
  th_enc_ctx* enc = th_encode_alloc(&ti);
  if (!enc) throw std::runtime_error("ogv: the encoder refused the clip");

  const int fw = static_cast<int>(ti.frame_width), fh = static_cast<int>(ti.frame_height);
  const int cw = clip.chroma == Chroma::c444 ? fw : fw / 2;
  const int ch = clip.chroma == Chroma::c420 ? fh / 2 : fh;
  const int sx = fw / cw, sy = fh / ch;
  std::vector<uint8_t> y(static_cast<size_t>(fw) * fh), cb(static_cast<size_t>(cw) * ch), cr(cb.size());
  std::vector<double> u_full(y.size()), v_full(y.size());

  std::string out;
  ogg_stream_state os;
  ogg_stream_init(&os, 0x7E0A);
  Other other(0x0DD);
  if (clip.other_stream) {
    other.packet("\x01not a video header", false);
    flush(other.os, out);
  }
  th_comment tc;
  th_comment_init(&tc);
  ogg_packet op;
  bool first = true;
  while (th_encode_flushheader(enc, &tc, &op) > 0) {
    ogg_stream_packetin(&os, &op);
    // The first header alone on the stream's first page.
    if (first) flush(os, out);
    first = false;
  }
  flush(os, out);
  th_comment_clear(&tc);

  for (size_t f = 0; f < frames.size(); f++) {
    const std::vector<uint8_t>& rgb = frames[f];
    if (rgb.size() != static_cast<size_t>(w) * h * 3) throw std::runtime_error("ogv: frame size");
    // The whole coded frame: the picture, and its edge repeated around it.
    for (int j = 0; j < fh; j++)
      for (int i = 0; i < fw; i++) {
        int px = std::clamp(i - clip.offset_x, 0, w - 1), py = std::clamp(j - clip.offset_y, 0, h - 1);
        const uint8_t* p = &rgb[(static_cast<size_t>(py) * w + px) * 3];
        double r = p[0], g = p[1], b = p[2];
        size_t k = static_cast<size_t>(j) * fw + i;
        y[k] = clamp8(16 + 0.257 * r + 0.504 * g + 0.098 * b);
        u_full[k] = 128 - 0.148 * r - 0.291 * g + 0.439 * b;
        v_full[k] = 128 + 0.439 * r - 0.368 * g - 0.071 * b;
      }
    for (int j = 0; j < ch; j++)
      for (int i = 0; i < cw; i++) {
        double su = 0, sv = 0;
        for (int dy = 0; dy < sy; dy++)
          for (int dx = 0; dx < sx; dx++) {
            size_t k = static_cast<size_t>(j * sy + dy) * fw + i * sx + dx;
            su += u_full[k];
            sv += v_full[k];
          }
        cb[static_cast<size_t>(j) * cw + i] = clamp8(su / (sx * sy));
        cr[static_cast<size_t>(j) * cw + i] = clamp8(sv / (sx * sy));
      }
    th_ycbcr_buffer buf;
    buf[0] = {fw, fh, fw, y.data()};
    buf[1] = {cw, ch, cw, cb.data()};
    buf[2] = {cw, ch, cw, cr.data()};
    if (th_encode_ycbcr_in(enc, buf) != 0) throw std::runtime_error("ogv: frame refused");
    const bool last = f + 1 == frames.size();
    while (th_encode_packetout(enc, last, &op) > 0) {
      ogg_stream_packetin(&os, &op);
      pageout(os, out);
    }
    if (clip.other_stream && f == frames.size() / 2) {
      other.packet("data of the other stream", true);
      flush(other.os, out);
    }
  }
  flush(os, out);
  ogg_stream_clear(&os);
  th_encode_free(enc);
  return out;
}

std::string without_theora() {
  std::string out;
  Other other(0x5EED);
  other.packet("\x01not a video header", false);
  flush(other.os, out);
  other.packet("some data", false);
  other.packet("the last data", true);
  flush(other.os, out);
  return out;
}

}  // namespace ogv
