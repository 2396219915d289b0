#include "tools/lib/datagen.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace datagen {

static std::vector<std::string> g_written;

void write_file(const std::string& out, const std::string& name, const std::string& bytes) {
  std::filesystem::path path = std::filesystem::path(out) / name;
  std::filesystem::create_directories(path.parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path.string());
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fclose(f);
    throw std::runtime_error("cannot write " + path.string());
  }
  std::fclose(f);
  g_written.push_back(name);
}

const std::vector<std::string>& written() { return g_written; }

}  // namespace datagen
