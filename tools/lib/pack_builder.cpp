#include "tools/lib/pack_builder.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/pk_io.h"

namespace pack {

namespace {

void put32(std::string& out, uint64_t v) {
  if (v > 0xFFFFFFFFu) throw std::length_error("resource pack larger than 4 GB");
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// xorshift32: a small, fixed generator, so packs are the same on every build.
struct Keys {
  uint32_t state;
  explicit Keys(uint32_t seed) : state(seed ? seed : 0x9E3779B9u) {}
  uint8_t next() {
    for (;;) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      uint8_t k = static_cast<uint8_t>(state >> 24);
      if (k) return k;
    }
  }
};

void check_name(const std::string& name, bool may_be_empty) {
  if ((!may_be_empty && name.empty()) || name.find('\0') != std::string::npos)
    throw std::invalid_argument("bad pack name");
}

}  // namespace

std::string build(const std::vector<Entry>& entries, uint32_t seed) {
  Keys keys(seed);
  const uint8_t table_key = keys.next();
  std::string out, table;
  for (const Entry& e : entries) {
    check_name(e.name, false);
    check_name(e.second_name, true);
    const uint8_t key = keys.next();
    const uint64_t offset = out.size();
    for (char c : e.bytes) out.push_back(static_cast<char>(static_cast<uint8_t>(c) ^ key));
    table += e.name;
    table.push_back('\0');
    table += e.second_name.empty() ? e.name : e.second_name;
    table.push_back('\0');
    put32(table, offset);
    put32(table, e.bytes.size());
    put32(table, 0);
    table.push_back(static_cast<char>(key));
  }
  const uint64_t table_offset = out.size();
  for (char c : table) out.push_back(static_cast<char>(static_cast<uint8_t>(c) ^ table_key));
  put32(out, PK_IO_PACK_SIGNATURE);
  put32(out, table_offset);
  put32(out, entries.size());
  out.push_back(static_cast<char>(table_key));
  if (out.size() > 0xFFFFFFFFu) throw std::length_error("resource pack larger than 4 GB");
  return out;
}

void write(const std::string& path, const std::vector<Entry>& entries, uint32_t seed) {
  const std::string bytes = build(entries, seed);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0) ok = false;
  if (!ok) throw std::runtime_error("cannot write " + path);
}

std::string pack_name(const std::string& relative_path) {
  std::string name = relative_path;
  for (char& c : name) {
    if (c == '/') c = '\\';
    else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

bool never_packed(const std::string& relative_path) {
  const std::string name = pack_name(relative_path);
  const size_t slash = name.rfind('\\');
  return name.substr(slash == std::string::npos ? 0 : slash + 1) == "HIGHSCOR.DAT";
}

void write_from_files(const std::string& path, const std::string& root,
                      const std::vector<std::string>& relative_paths, uint32_t seed) {
  std::vector<Entry> entries;
  for (const std::string& rel : relative_paths) {
    if (never_packed(rel)) continue;
    std::ifstream in(root + "/" + rel, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + root + "/" + rel);
    Entry e;
    e.name = pack_name(rel);
    e.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + root + "/" + rel);
    entries.push_back(std::move(e));
  }
  write(path, entries, seed);
}

void write_data_pack(const std::string& out, const std::vector<std::string>& written) {
  std::vector<std::string> files;
  for (const std::string& name : written)
    if (name.find('/') != std::string::npos) files.push_back(name);
  write_from_files(out + "/resource.dat", out, files, 0x5EED);
}

}  // namespace pack
