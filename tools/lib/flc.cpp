// The FLI/FLC writer.
#include "tools/lib/flc.h"

#include <stdexcept>

namespace flc {

namespace {

constexpr int HEADER_SIZE = 128;

void put16(std::string& s, int v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<int>(v & 0xFFFF));
  put16(s, static_cast<int>(v >> 16));
}
void set16(std::string& s, size_t at, int v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void set32(std::string& s, size_t at, uint32_t v) {
  set16(s, at, static_cast<int>(v & 0xFFFF));
  set16(s, at + 2, static_cast<int>(v >> 16));
}

// Length of the run of equal items starting at i (at most limit).
template <typename T>
int run_length(const std::vector<T>& v, size_t i, int limit) {
  int n = 1;
  while (i + n < v.size() && n < limit && v[i + n] == v[i]) n++;
  return n;
}

// Packets of a line of items (bytes or pixel pairs): runs of 3 or more
// items, literals between. Each packet is appended as (count, items); the
// sign convention is the caller's.
template <typename T, typename Emit>
int pack(const std::vector<T>& items, Emit emit) {
  int packets = 0;
  size_t i = 0;
  while (i < items.size()) {
    int run = run_length(items, i, 127);
    if (run >= 3) {
      emit(true, i, run);
      i += run;
    } else {
      size_t start = i;
      while (i < items.size() && i - start < 127 && run_length(items, i, 3) < 3) i++;
      emit(false, start, static_cast<int>(i - start));
    }
    packets++;
  }
  return packets;
}

}  // namespace

Writer::Writer(int width, int height, bool fli, int speed)
    : width_(width), height_(height), fli_(fli), speed_(speed) {
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) throw std::runtime_error("flc: bad size");
}

void Writer::prefix() {
  put32(body_, 16);
  put16(body_, 0xF100);
  put16(body_, 0);
  body_.append(8, '\0');
}

void Writer::begin_frame() {
  frame_.clear();
  sub_count_ = 0;
}

void Writer::sub_chunk(uint16_t type, const std::string& body) {
  put32(frame_, static_cast<uint32_t>(body.size() + 6));
  put16(frame_, type);
  frame_ += body;
  sub_count_++;
}

void Writer::raw(uint16_t type, const std::string& body) { sub_chunk(type, body); }

void Writer::palette(const uint8_t* rgb, bool levels_64, int first, int count) {
  std::string b;
  // Two packets when the range allows: the first half, then the rest after a
  // skip of one entry left as it was.
  int half = count >= 4 ? count / 2 : count;
  bool split = half < count;
  put16(b, split ? 2 : 1);
  auto packet = [&](int skip, int from, int n) {
    b += static_cast<char>(skip);
    b += static_cast<char>(n == 256 ? 0 : n);
    for (int i = from; i < from + n; i++)
      for (int c = 0; c < 3; c++) b += static_cast<char>(rgb[i * 3 + c]);
  };
  packet(first, first, half);
  if (split) packet(1, first + half + 1, count - half - 1);
  sub_chunk(levels_64 ? COLOR_64 : COLOR_256, b);
}

void Writer::byte_run(const uint8_t* pixels) {
  std::string b;
  for (int y = 0; y < height_; y++) {
    std::vector<uint8_t> line(pixels + static_cast<size_t>(y) * width_, pixels + static_cast<size_t>(y + 1) * width_);
    std::string packets;
    int n = pack(line, [&](bool run, size_t at, int count) {
      if (run) {
        packets += static_cast<char>(count);
        packets += static_cast<char>(line[at]);
      } else {
        packets += static_cast<char>(-count);
        packets.append(reinterpret_cast<const char*>(&line[at]), count);
      }
    });
    if (n > 255) throw std::runtime_error("flc: too many packets in a line");
    b += static_cast<char>(n);
    b += packets;
  }
  sub_chunk(BYTE_RUN, b);
}

void Writer::byte_delta(const uint8_t* previous, const uint8_t* pixels) {
  auto changed = [&](int y) {
    for (int x = 0; x < width_; x++)
      if (previous[y * width_ + x] != pixels[y * width_ + x]) return true;
    return false;
  };
  int top = 0, bottom = height_ - 1;
  while (top < height_ && !changed(top)) top++;
  if (top == height_) return;
  while (!changed(bottom)) bottom--;
  std::string b;
  put16(b, top);
  put16(b, bottom - top + 1);
  for (int y = top; y <= bottom; y++) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * width_;
    const uint8_t* old = previous + static_cast<size_t>(y) * width_;
    std::string packets;
    int n = 0, x = 0, last = 0;
    while (x < width_) {
      if (row[x] == old[x]) {
        x++;
        continue;
      }
      int end = x;
      while (end < width_ && end - x < 127 && row[end] != old[end]) end++;
      // Skips longer than a byte goes are made of empty packets.
      while (x - last > 255) {
        packets += static_cast<char>(255);
        packets += static_cast<char>(0);
        last += 255;
        n++;
      }
      packets += static_cast<char>(x - last);
      std::vector<uint8_t> segment(row + x, row + end);
      bool uniform = end - x >= 3 && run_length(segment, 0, 127) == end - x;
      if (uniform) {
        packets += static_cast<char>(-(end - x));
        packets += static_cast<char>(row[x]);
      } else {
        packets += static_cast<char>(end - x);
        packets.append(reinterpret_cast<const char*>(row + x), end - x);
      }
      n++;
      last = x = end;
    }
    if (n > 255) throw std::runtime_error("flc: too many packets in a line");
    b += static_cast<char>(n);
    b += packets;
  }
  sub_chunk(DELTA_FLI, b);
}

void Writer::word_delta(const uint8_t* previous, const uint8_t* pixels) {
  if (width_ % 2) throw std::runtime_error("flc: the word delta wants an even width");
  const int pairs = width_ / 2;
  std::string b;
  int lines = 0, skip = 0;
  for (int y = 0; y < height_; y++) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * width_;
    const uint8_t* old = previous + static_cast<size_t>(y) * width_;
    auto pair_changed = [&](int p) { return row[2 * p] != old[2 * p] || row[2 * p + 1] != old[2 * p + 1]; };
    bool any = false;
    for (int p = 0; p < pairs && !any; p++) any = pair_changed(p);
    if (!any) {
      skip++;
      continue;
    }
    if (skip) put16(b, 0x10000 - skip);
    skip = 0;
    std::string packets;
    int n = 0, p = 0, last = 0;
    while (p < pairs) {
      if (!pair_changed(p)) {
        p++;
        continue;
      }
      int end = p;
      while (end < pairs && end - p < 127 && pair_changed(end)) end++;
      while (2 * (p - last) > 254) {
        packets += static_cast<char>(254);
        packets += static_cast<char>(0);
        last += 127;
        n++;
      }
      packets += static_cast<char>(2 * (p - last));
      std::vector<uint16_t> segment;
      for (int q = p; q < end; q++) segment.push_back(static_cast<uint16_t>(row[2 * q] | row[2 * q + 1] << 8));
      bool uniform = end - p >= 2 && run_length(segment, 0, 127) == end - p;
      if (uniform) {
        packets += static_cast<char>(-(end - p));
        packets.append(reinterpret_cast<const char*>(row + 2 * p), 2);
      } else {
        packets += static_cast<char>(end - p);
        packets.append(reinterpret_cast<const char*>(row + 2 * p), 2 * (end - p));
      }
      n++;
      last = p = end;
    }
    put16(b, n);
    b += packets;
    lines++;
  }
  if (lines == 0) return;
  std::string chunk;
  put16(chunk, lines);
  sub_chunk(DELTA_FLC, chunk + b);
}

void Writer::black() { sub_chunk(BLACK, std::string()); }

void Writer::copy(const uint8_t* pixels, bool pad4) {
  std::string b;
  for (int y = 0; y < height_; y++) {
    b.append(reinterpret_cast<const char*>(pixels + static_cast<size_t>(y) * width_), width_);
    if (pad4 && width_ % 4) b.append(4 - width_ % 4, '\0');
  }
  sub_chunk(COPY, b);
}

void Writer::end_frame() {
  put32(body_, static_cast<uint32_t>(frame_.size() + 16));
  put16(body_, 0xF1FA);
  put16(body_, sub_count_);
  body_.append(8, '\0');
  body_ += frame_;
  frames_++;
}

std::string Writer::finish() const {
  std::string header(HEADER_SIZE, '\0');
  set32(header, 0, static_cast<uint32_t>(HEADER_SIZE + body_.size()));
  set16(header, 4, fli_ ? 0xAF11 : 0xAF12);
  set16(header, 6, frames_);
  set16(header, 8, width_);
  set16(header, 10, height_);
  set16(header, 12, 8);
  set16(header, 14, 3);
  set32(header, 16, static_cast<uint32_t>(speed_));
  if (!fli_) set32(header, 80, HEADER_SIZE);
  return header + body_;
}

std::string encode(int width, int height, int speed, const uint8_t* palette,
                   const std::vector<std::vector<uint8_t>>& frames) {
  Writer w(width, height, false, speed);
  for (size_t i = 0; i < frames.size(); i++) {
    w.begin_frame();
    if (i == 0) {
      w.palette(palette, false);
      w.byte_run(frames[0].data());
    } else {
      w.word_delta(frames[i - 1].data(), frames[i].data());
    }
    w.end_frame();
  }
  return w.finish();
}

}  // namespace flc
