#include "tools/lib/s3m_writer.h"

#include <cstring>

namespace s3m {

Song::Song(int channels) {
  for (int c = 0; c < 32; c++)
    channel_settings[c] = c < channels ? uint8_t((c & 1) ? 8 + c / 2 : c / 2) : 255;
}

namespace {

void put16(std::string& s, size_t at, uint32_t v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char((v >> 8) & 0xFF);
}

void put32(std::string& s, size_t at, uint32_t v) {
  put16(s, at, v & 0xFFFF);
  put16(s, at + 2, v >> 16);
}

void align16(std::string& s) { s.resize((s.size() + 15) & ~size_t(15), '\0'); }

void name_at(std::string& s, size_t at, const std::string& name, size_t size) {
  std::memcpy(&s[at], name.data(), name.size() < size ? name.size() : size);
}

std::string pack(const Pattern& p) {
  std::string data;
  for (const auto& row : p.cells) {
    for (int c = 0; c < 32; c++) {
      const Cell& cell = row[c];
      uint8_t w = uint8_t(c);
      if (cell.note != NO_NOTE || cell.instrument) w |= 0x20;
      if (cell.volume != NO_VOLUME) w |= 0x40;
      if (cell.command) w |= 0x80;
      if (w == c) continue;
      data += char(w);
      if (w & 0x20) {
        data += char(cell.note);
        data += char(cell.instrument);
      }
      if (w & 0x40) data += char(cell.volume);
      if (w & 0x80) {
        data += char(cell.command);
        data += char(cell.info);
      }
    }
    data += '\0';
  }
  std::string out(2, '\0');
  put16(out, 0, uint32_t(data.size() + 2));
  return out + data;
}

}  // namespace

std::string write(const Song& song) {
  std::vector<uint8_t> orders = song.orders;
  if (orders.size() & 1) orders.push_back(255);  // the tracker keeps an even count
  const size_t ins = song.samples.size(), pats = song.patterns.size();
  std::string s(0x60, '\0');
  name_at(s, 0, song.title, 27);
  s[0x1C] = 0x1A;
  s[0x1D] = 16;
  put16(s, 0x20, uint32_t(orders.size()));
  put16(s, 0x22, uint32_t(ins));
  put16(s, 0x24, uint32_t(pats));
  put16(s, 0x26, song.flags);
  put16(s, 0x28, song.version);
  put16(s, 0x2A, song.unsigned_samples ? 2 : 1);
  std::memcpy(&s[0x2C], "SCRM", 4);
  s[0x30] = char(song.global_volume);
  s[0x31] = char(song.speed);
  s[0x32] = char(song.tempo);
  s[0x33] = char(song.master_volume);
  s[0x34] = 16;
  s[0x35] = char(252);  // the pan table follows
  std::memcpy(&s[0x40], song.channel_settings, 32);
  for (uint8_t o : orders) s += char(o);
  const size_t parapointers = s.size();
  s.resize(s.size() + 2 * (ins + pats), '\0');
  s.append(reinterpret_cast<const char*>(song.pans), 32);
  align16(s);

  std::vector<size_t> instrument_at(ins);
  for (size_t i = 0; i < ins; i++) {
    instrument_at[i] = s.size();
    put16(s, parapointers + 2 * i, uint32_t(s.size() / 16));
    s.resize(s.size() + 80, '\0');
  }
  for (size_t p = 0; p < pats; p++) {
    align16(s);
    put16(s, parapointers + 2 * (ins + p), uint32_t(s.size() / 16));
    s += pack(song.patterns[p]);
  }
  for (size_t i = 0; i < ins; i++) {
    const Sample& smp = song.samples[i];
    align16(s);
    const size_t at = instrument_at[i];
    const uint32_t segment = uint32_t(s.size() / 16);
    s[at] = 1;
    name_at(s, at + 1, smp.name.substr(0, 8) + ".smp", 12);
    s[at + 0x0D] = char(segment >> 16);
    put16(s, at + 0x0E, segment & 0xFFFF);
    put32(s, at + 0x10, uint32_t(smp.data.size()));
    put32(s, at + 0x14, smp.loop_start);
    put32(s, at + 0x18, smp.loop_end);
    s[at + 0x1C] = char(smp.volume);
    s[at + 0x1F] = char((smp.loop ? 1 : 0) | (smp.wide ? 4 : 0));
    put32(s, at + 0x20, smp.c2spd);
    name_at(s, at + 0x30, smp.name, 27);
    std::memcpy(&s[at + 0x4C], "SCRS", 4);
    for (int16_t v : smp.data) {
      if (smp.wide) {
        const uint16_t u = uint16_t(song.unsigned_samples ? v + 0x8000 : v);
        s += char(u & 0xFF);
        s += char(u >> 8);
      } else {
        s += char(uint8_t(song.unsigned_samples ? v + 128 : v));
      }
    }
  }
  align16(s);
  return s;
}

}  // namespace s3m
