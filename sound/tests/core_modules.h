// The core modules the sound tests stand on, started in a folder of the
// test's own and ended with the folder gone.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "core/pk_error.h"
#include "core/pk_io.h"
#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "core/pk_str.h"
#include "core/tests/test_folder.h"

struct CoreModules {
  // The layers keep the records' addresses while they run.
  void start(const std::string& prefix, const char* settings) {
    old_cwd = std::filesystem::current_path();
    dir = pk_test_enter_folder(prefix);
    pk_error_init(nullptr);
    pk_list_init(nullptr);
    static PK_MEM_INIT mem;
    mem = PK_MEM_INIT{0, 0};
    pk_mem_init(&mem);
    pk_str_init(nullptr);
    static PK_IO_INIT io;
    io = PK_IO_INIT{0, 0, nullptr, settings};
    pk_io_init(&io);
  }
  void stop() {
    pk_io_deinit();
    pk_str_deinit();
    pk_mem_deinit();
    pk_list_deinit();
    pk_error_deinit();
    std::filesystem::current_path(old_cwd);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // Blocks the memory manager holds now.
  static int blocks() {
    PK_MEM_STATS stats;
    pk_mem_get_stats(&stats);
    return stats.blocks;
  }

  std::string dir;
  std::filesystem::path old_cwd;
};
