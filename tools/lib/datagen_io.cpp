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

// The files of the previous data set, so that those it no longer writes do
// not linger beside the new ones: its own list, or without one (a data set
// written before the list was kept) every file of its subfolders.
static const char k_list[] = ".datagen-files";

void forget_previous(const std::string& out) {
  namespace fs = std::filesystem;
  const fs::path root(out);
  std::vector<fs::path> old;
  if (FILE* f = std::fopen((root / k_list).c_str(), "rb")) {
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
      std::string name(line);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      if (!name.empty() && name.find("..") == std::string::npos) old.push_back(root / name);
    }
    std::fclose(f);
  } else if (fs::exists(root / "resource.dat")) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
      if (e.is_regular_file() && fs::relative(e.path(), root).has_parent_path()) old.push_back(e.path());
  }
  for (const fs::path& p : old) {
    std::error_code ec;
    fs::remove(p, ec);
  }
}

void record_written(const std::string& out) {
  std::string list;
  for (const std::string& name : g_written) list += name + "\n";
  const std::filesystem::path path = std::filesystem::path(out) / k_list;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(list.data(), 1, list.size(), f) != list.size()) {
    if (f) std::fclose(f);
    throw std::runtime_error("cannot write " + path.string());
  }
  std::fclose(f);
}

}  // namespace datagen
