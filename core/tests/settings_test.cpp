#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <string>
#include <vector>

#include "core/pk_io.h"
#include "core/tests/io_fixture.h"
#include "platform/pf_shell.h"

namespace {

class Settings : public IoTest {
 protected:
  std::string write_dir(const char* name = "new.txt") {
    char out[PK_IO_PATH_MAX];
    pk_io_get_write_dir(name, out, sizeof out);
    return out;
  }
  void tool(const std::string& rel, int code) {
    put(rel, "#!/bin/sh\necho ran > \"" + host(rel) + ".ran\"\nexit " + std::to_string(code) + "\n");
    chmod(host(rel).c_str(), 0755);
  }
};

TEST_F(Settings, TitleCharactersAreReplacedInTheFolderName) {
  struct Row {
    const char* title;
    const char* folder;
    bool made;
  } rows[] = {
      {"Vermora", "Vermora", true},
      {"A:B?C", "A_B_C", true},
      {"q\"&'*:?\\`q", "q________q", true},
      {"x/y", "x/y", false},  // a slash is kept, as the folder's own separator
  };
  start();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.title);
    pk_io_init_user_dir("s.ini", r.title);
    std::string want = win("appdata/Pellwick/") + r.folder + "\\";
    EXPECT_EQ(write_dir(), want);
    EXPECT_EQ(std::filesystem::is_directory(host("appdata/Pellwick/") + r.folder), r.made);
  }
}

TEST_F(Settings, PathByFolderBeforeAndAfterTheEnd) {
  put("u3/.keep", "");
  struct Row {
    bool u3;
    pf_shell_mode shell;
    std::string path;
    std::string bare_lands;  // where a bare "wb" file goes
    bool user_folder;
  } rows[] = {
      {false, PF_SHELL_NORMAL, win("appdata/Pellwick/T/game.ini"), "appdata/Pellwick/T/", true},
      {false, PF_SHELL_SHFOLDER_ONLY, win("appdata/Pellwick/T/game.ini"), "appdata/Pellwick/T/", true},
      {true, PF_SHELL_NORMAL, win("u3/game.ini"), "u3/", true},
      {false, PF_SHELL_NO_FUNCTION, "game.ini", "", false},
      {false, PF_SHELL_CALL_FAILS, "game.ini", "", false},
      {true, PF_SHELL_NO_FUNCTION, win("u3/game.ini"), "u3/", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path + " mode " + std::to_string(r.shell));
    std::filesystem::remove_all(host("appdata"));
    if (r.u3) setenv("U3_APP_DATA_PATH", host("u3").c_str(), 1);
    else unsetenv("U3_APP_DATA_PATH");
    pf_shell_set_mode(r.shell);
    start(nullptr, 0, "game.ini");
    pk_io_init_user_dir("game.ini", "T");
    ASSERT_NE(pk_io_ini_get_path(), nullptr);
    EXPECT_EQ(std::string(pk_io_ini_get_path()), r.path);
    EXPECT_EQ(std::filesystem::is_directory(host("appdata/Pellwick/T")), r.user_folder);
    PK_IO_FILE* f = pk_io_fopen("bare.bin", "wb");
    ASSERT_NE(f, nullptr);
    pk_io_fclose(f);
    EXPECT_TRUE(has(r.bare_lands + "bare.bin"));
    std::filesystem::remove(host(r.bare_lands + "bare.bin"));
    stop();
    ASSERT_NE(pk_io_ini_get_path(), nullptr);
    EXPECT_EQ(std::string(pk_io_ini_get_path()), r.path);
  }
}

TEST_F(Settings, PathNeedsASettingsNameAndFollowsTheFolder) {
  start();
  EXPECT_EQ(pk_io_ini_get_path(), nullptr);
  stop();
  start(nullptr, 0, "game.ini");
  EXPECT_STREQ(pk_io_ini_get_path(), "game.ini");
  // Asked for before the folder was known, the path still follows it.
  pk_io_init_user_dir("game.ini", "T");
  EXPECT_EQ(std::string(pk_io_ini_get_path()), win("appdata/Pellwick/T/game.ini"));
}

TEST_F(Settings, WarningFileIsDeletedOnlyWithTheReportFlagOrWithoutAFolderLookup) {
  struct Row {
    pf_shell_mode shell;
    int32_t flag;
    bool cwd_deleted, user_deleted;
  } rows[] = {
      {PF_SHELL_NORMAL, 0, false, false},
      {PF_SHELL_NORMAL, 1, false, true},
      {PF_SHELL_NO_FUNCTION, 0, true, false},
      {PF_SHELL_CALL_FAILS, 1, false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.shell * 10 + r.flag);
    put("Warning.txt", "w");
    put("appdata/Pellwick/T/Warning.txt", "w");
    pf_shell_set_mode(r.shell);
    start(nullptr, r.flag, "game.ini");
    pk_io_init_user_dir("game.ini", "T");
    EXPECT_EQ(!has("Warning.txt"), r.cwd_deleted);
    EXPECT_EQ(!has("appdata/Pellwick/T/Warning.txt"), r.user_deleted);
    stop();
  }
}

TEST_F(Settings, FirstStartMakesTheSettingsFile) {
  const std::string user = "appdata/Pellwick/T/";
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, int>> files;  // name, tool exit code (-1: a plain file)
    int result;
    std::vector<std::string> ran;
    bool settings_made;
  };
  const Row rows[] = {
      {"settings there", {{user + "game.ini", -1}, {"Default.ini", -1}, {"PKSetup.ini", -1}, {"ScreenSetup.exe", 5}},
       1, {}, true},
      {"Default.ini copied", {{"Default.ini", -1}, {"PKSetup.ini", -1}, {"ScreenSetup.exe", 5}}, 1, {}, true},
      {"display tool", {{"PKSetup.ini", -1}, {"ScreenSetup.exe", 5}, {"ScreenSe.exe", 6}}, 5, {"ScreenSetup.exe"},
       false},
      {"display tool, short name", {{"PKSetup.ini", -1}, {"ScreenSe.exe", 6}}, 6, {"ScreenSe.exe"}, false},
      {"game tool", {{"PKConfig.ini", -1}, {"PlaySetup.exe", 8}, {"PlaySetu.exe", 9}}, 8, {"PlaySetup.exe"}, false},
      {"game tool, short name", {{"PKConfig.ini", -1}, {"PlaySetu.exe", 9}}, 9, {"PlaySetu.exe"}, false},
      {"tool in the writable folder", {{"PKSetup.ini", -1}, {user + "ScreenSetup.exe", 4}}, 4,
       {user + "ScreenSetup.exe"}, false},
      {"trigger without a tool", {{"PKSetup.ini", -1}}, 0, {}, false},
      {"nothing", {}, 0, {}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    for (const auto& [name, code] : r.files) {
      if (code < 0) put(name, "[Display]\r\nWidth=640\r\n" + name);
      else tool(name, code);
    }
    start(nullptr, 0, "game.ini");
    EXPECT_EQ(pk_io_init_settings("game.ini", "T"), r.result);
    std::vector<std::string> ran;
    for (const auto& [name, code] : r.files)
      if (has(name + ".ran")) ran.push_back(name);
    EXPECT_EQ(ran, r.ran);
    EXPECT_EQ(has(user + "game.ini"), r.settings_made);
    if (r.files.size() > 1 && r.files[0].first == "Default.ini") {
      EXPECT_EQ(get(user + "game.ini"), get("Default.ini"));
    }
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir));
    stop();
  }
  // Without a settings file the first write makes it.
  start(nullptr, 0, "game.ini");
  pk_io_init_settings("game.ini", "T");
  ASSERT_FALSE(has(user + "game.ini"));
  EXPECT_EQ(pk_io_ini_set_int("Application", "Language", 2, pk_io_ini_get_path()), 1);
  EXPECT_EQ(get(user + "game.ini"), "[Application]\r\nLanguage=2\r\n");
}

// The settings copy goes through a temporary file: a copy that cannot be
// written whole (here a file-size limit stops it) leaves the file it would
// have replaced as it was, and no temporary file.
TEST_F(Settings, ACopyNotWrittenWholeLeavesTheOldFile) {
  const std::string user = "appdata/Pellwick/T/";
  put("Default.ini", std::string(20000, 'x'));
  start(nullptr, 0, "game.ini");
  pk_io_init_user_dir("game.ini", "T");
  put(user + "game.ini", "[Old]\r\n");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(pk_io_copy_file("game.ini", "Default.ini", 2));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(get(user + "game.ini"), "[Old]\r\n");
  EXPECT_FALSE(has(user + "game.ini.tmp"));
  // Without the limit the copy replaces it whole, and no temporary file stays.
  EXPECT_EQ(pk_io_copy_file("game.ini", "Default.ini", 2), 1);
  EXPECT_EQ(get(user + "game.ini"), get("Default.ini"));
  EXPECT_FALSE(has(user + "game.ini.tmp"));
}

}  // namespace
