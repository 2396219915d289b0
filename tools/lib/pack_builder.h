// Resource-pack builder: writes resource.dat from (pack name, file bytes)
// pairs, exactly as the file layer reads it.
//
// Layout: the entries' bytes back to back from the start of the file, then
// the table of content, then the 13-byte trailer (signature 0xBABEFACE, table
// offset, entry count, table key; little-endian). Table entries: name NUL,
// second name NUL, data offset, data size, a 32-bit 0, entry key. Every table
// byte is combined with the table key and every entry byte with its entry's
// key by exclusive or. The keys are never 0 and follow from the seed, so the
// same input always gives the same pack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

struct Entry {
  std::string name;         // pack name, e.g. DATA\TEXTS.TXT
  std::string bytes;        // the file's bytes
  std::string second_name;  // another name of the entry; empty: the name again
};

// The bytes of the pack. Throws std::invalid_argument for a name holding a
// NUL or an empty name, std::length_error when the pack would pass 4 GB.
std::string build(const std::vector<Entry>& entries, uint32_t seed);

// Writes the pack to a file (throws std::runtime_error when it cannot).
void write(const std::string& path, const std::vector<Entry>& entries, uint32_t seed);

// The pack name of a file below the data folder: '/' -> '\', upper case
// ("data/texts.txt" -> "DATA\TEXTS.TXT").
std::string pack_name(const std::string& relative_path);

// The files the game writes while it runs (the high-score table): a copy in
// the pack, which is only ever read, would hide the one the game keeps.
bool never_packed(const std::string& relative_path);

// Builds a pack from files below root, named by pack_name of their path
// relative to root; files never packed are left out.
void write_from_files(const std::string& path, const std::string& root,
                      const std::vector<std::string>& relative_paths, uint32_t seed);

// The data set's pack: every written file inside a folder (names relative to
// the output folder, '/' separated) goes into <out>/resource.dat; files of
// the output folder itself (Default.ini) stay loose only.
void write_data_pack(const std::string& out, const std::vector<std::string>& written);

}  // namespace pack
