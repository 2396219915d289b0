// Shared by the gen_ library tests: a folder of its own as the current (and
// so the writable) directory, captured message boxes, and fatal paths run in
// a child process whose exit code and error.txt are then read.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "core/pk_io.h"
#include "core/tests/box_capture.h"
#include "core/tests/test_folder.h"
#include "platform/pf_file.h"
#include "render3d/gen_info.h"

// Set in the children of in_child: a fatal error ends the process without
// freeing anything, on purpose, so the leak check at exit stays off there.
extern bool gentest_in_child;

namespace gentest {

inline const std::string DASHES(63, '-');

// error.txt as one report of the text leaves it (lines end in CR LF).
inline std::string report(const std::string& text) {
  std::string body;
  for (char c : text) body += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return "* * * E R R O R ! * * *\r\n" + DASHES + "\r\n" + body + "\r\nCallStack Disabled in this version" +
         DASHES + "\r\n";
}

class GenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    old_cwd_ = fs::current_path();
    dir = pk_test_enter_folder("pkgen");
  }
  void TearDown() override {
    std::filesystem::current_path(old_cwd_);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!made_folder_.empty()) std::filesystem::remove_all(made_folder_, ec);
  }

  std::string host(const std::string& name) const { return dir + "/" + name; }
  std::string get(const std::string& name) const {
    std::ifstream in(host(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(host(name), std::ios::binary) << bytes;
  }

  // Where the logs go: the writable folder, which the file layer may still
  // name from an earlier test (it is made when it is gone). Host form.
  std::string log_folder() const {
    char folder[PK_IO_PATH_MAX], os[PK_IO_PATH_MAX];
    pk_io_get_write_dir("error.txt", folder, sizeof folder);
    pf_path_to_os(folder, os, sizeof os);
    if (std::filesystem::create_directories(os)) made_folder_ = os;
    return os;
  }
  std::string log(const std::string& name) const { return log_folder() + "/" + name; }
  std::string get_log(const std::string& name) const {
    std::ifstream in(log(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void put_log(const std::string& name, const std::string& bytes) const {
    std::ofstream(log(name), std::ios::binary) << bytes;
  }

  // Runs the work in a forked child, as a run of its own that writes its
  // logs into this test's folder: its exit code, 100 when the work returned,
  // or 200 plus the signal that ended it.
  // With a file name the child's stderr goes there.
  static int in_child(const std::function<void()>& work, const std::string& stderr_file = "") {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (!stderr_file.empty() && !std::freopen(stderr_file.c_str(), "w", stderr)) std::_Exit(101);
      gentest_in_child = true;
      gen_info_new_run();
      work();
      std::_Exit(100);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 200 + WTERMSIG(status) : -1;
  }

  // The work must end through gen_error with exit code 1, leaving a single
  // report of the text and one line on stderr that names it and the report.
  void expect_fatal(const std::function<void()>& work, const std::string& text) {
    std::filesystem::remove(log("error.txt"));
    EXPECT_EQ(in_child(work, host("stderr.txt")), 1) << text;
    EXPECT_EQ(get_log("error.txt"), report(text));
    EXPECT_EQ(get("stderr.txt"), "[Error] " + one_line(text) + " (report in " + error_path() + ")\n");
  }
  // error.txt as the program names it to the user.
  std::string error_path() const {
    log_folder();
    char folder[PK_IO_PATH_MAX], os[PK_IO_PATH_MAX];
    pk_io_get_write_dir("error.txt", folder, sizeof folder);
    pf_path_to_os((std::string(folder) + "error.txt").c_str(), os, sizeof os);
    return os;
  }
  static std::string one_line(std::string text) {
    for (char& c : text)
      if (c == '\n') c = ' ';
    return text;
  }

  std::string dir;
  box_capture boxes;

 private:
  std::filesystem::path old_cwd_;
  mutable std::string made_folder_;
};

}  // namespace gentest
