// Builds a resource pack from the files below a folder.
//
//   pkpack [--seed N] <pack file> <folder> [file ...]
//
// Without a list of files, every file below the folder goes in. Each is
// named by its path below the folder, with backslashes, in upper case.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/lib/pack_builder.h"

int main(int argc, char** argv) {
  uint32_t seed = 1;
  int i = 1;
  if (i + 1 < argc && std::string(argv[i]) == "--seed") {
    seed = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 0));
    i += 2;
  }
  if (argc - i < 2) {
    std::fprintf(stderr, "usage: pkpack [--seed N] <pack file> <folder> [file ...]\n");
    return 2;
  }
  const std::string out = argv[i], root = argv[i + 1];
  std::vector<std::string> files(argv + i + 2, argv + argc);
  try {
    if (files.empty()) {
      namespace fs = std::filesystem;
      std::error_code ec;
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        // The pack itself may be written below the folder.
        if (e.is_regular_file() && !fs::equivalent(e.path(), out, ec))
          files.push_back(fs::relative(e.path(), root).generic_string());
      }
      std::sort(files.begin(), files.end());
    }
    pack::write_from_files(out, root, files, seed);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pkpack: %s\n", e.what());
    return 1;
  }
  return 0;
}
