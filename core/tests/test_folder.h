// A fresh folder for the running test, named after the test and the process
// (tests run in parallel), made the current directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

// Returns the folder's canonical path, as the current directory reads it.
inline std::string pk_test_enter_folder(const std::string& prefix) {
  namespace fs = std::filesystem;
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char& c : name)
    if (c == '/') c = '_';
  fs::path dir = fs::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::current_path(dir);
  return fs::canonical(dir).string();
}
