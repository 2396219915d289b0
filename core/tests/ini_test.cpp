#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "core/pk_io.h"
#include "core/tests/io_fixture.h"

namespace {

const char kFile[] =
    "[Sect] junk\r\n"
    "key=value\r\n"
    "Key=upper\r\n"
    "pad =x\r\n"
    "blanks= a b \r\n"
    "dup=first\r\n"
    "dup=second\r\n"
    "empty=\r\n"
    "val8=12345678\r\n"
    "[ Sect2]\r\n"
    "k2=no\r\n"
    "[Other]\r\n"
    "only=other";  // the last line has no line end

struct ReadRow {
  const char* section;
  const char* key;
  int size;
  int result;
  const char* value;
  int status;
  std::vector<int> codes;
};

const ReadRow kReads[] = {
    {"Sect", "key", 64, 5, "value", 0, {}},
    {"Sect", "Key", 64, 5, "upper", 0, {}},
    {"Sect", "KEY", 64, 0, "", 1, {PK_IO_MSG_NO_KEY}},
    {"Sect", "pad", 64, 0, "", 1, {PK_IO_MSG_NO_KEY}},
    {"Sect", "blanks", 64, 5, " a b ", 0, {}},
    {"Sect", "dup", 64, 5, "first", 0, {}},
    {"Sect", "empty", 64, 0, "", 0, {}},
    {"Sect", "val8", 8, 7, "1234567", 0, {PK_IO_MSG_KEY_TOO_BIG}},
    {"Sect", "val8", 9, 8, "12345678", 0, {}},
    {"Sect", "only", 64, 0, "", 1, {PK_IO_MSG_NO_KEY}},
    {"Sect2", "k2", 64, 0, "", 1, {PK_IO_MSG_NO_SECTION}},
    {"Other", "only", 64, 5, "other", 0, {}},
    {"Missing", "x", 64, 0, "", 1, {PK_IO_MSG_NO_SECTION}},
};

class IniRead : public IoTest {
 protected:
  void check_reads(const char* file) {
    for (const ReadRow& r : kReads) {
      SCOPED_TRACE(std::string(r.section) + "/" + r.key);
      clear_boxes();
      char buf[64] = "junk";
      EXPECT_EQ(pk_io_ini_get_string(r.section, r.key, buf, r.size, file), r.result);
      EXPECT_STREQ(buf, r.value);
      EXPECT_EQ(pk_io_ini_get_status(1), r.status);
      EXPECT_EQ(codes(), r.codes);
    }
  }
};

TEST_F(IniRead, KeysAndSectionsMatchExactly) {
  put("a.ini", kFile);
  start();
  check_reads("a.ini");
  clear_boxes();
  char buf[8];
  EXPECT_EQ(pk_io_ini_get_string("Sect", "key", buf, sizeof buf, "none.ini"), 0);
  EXPECT_EQ(pk_io_ini_get_status(1), 1);
  EXPECT_EQ(pk_io_ini_get_status(2), 0);
  EXPECT_EQ(codes(), std::vector<int>{PK_IO_MSG_OPEN});
}

// A section header matches its whole name only, whether the file is read
// afresh or kept open.
TEST_F(IniRead, SectionNamesMatchWhole) {
  put("s.ini", "[Sect2]\r\nkey=two\r\n[Sect]\r\nkey=one\r\n[S]\r\nkey=s\r\n");
  start();
  const struct {
    const char* section;
    const char* value;
  } rows[] = {{"Sect", "one"}, {"Sect2", "two"}, {"Se", ""}, {"Sect22", ""}, {"S", "s"}};
  for (bool kept : {false, true}) {
    if (kept) {
      ASSERT_EQ(pk_io_ini_set_mode("s.ini", KEEP_OPEN), 1);
    }
    for (const auto& r : rows) {
      SCOPED_TRACE(std::string(r.section) + (kept ? " kept" : ""));
      char buf[16] = "junk";
      pk_io_ini_get_string(r.section, "key", buf, sizeof buf, "s.ini");
      EXPECT_STREQ(buf, r.value);
    }
  }
  EXPECT_EQ(pk_io_ini_set_mode("s.ini", KEEP_CLOSE), 1);
}

// Every line end the layer knows, from a plain file (CR LF, LF) and from a
// pack entry (also LF CR and a lone CR).
TEST_F(IniRead, LineEnds) {
  auto with_ends = [](const std::string& end) {
    std::string s = kFile, out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s.compare(i, 2, "\r\n") == 0) out += end, ++i;
      else out += s[i];
    }
    return out;
  };
  put("lf.ini", with_ends("\n"));
  put_pack("resource.dat", {{"LFCR.INI", with_ends("\n\r"), ""}, {"CR.INI", with_ends("\r"), ""}});
  start("resource.dat");
  for (const char* file : {"lf.ini", "lfcr.ini", "cr.ini"}) {
    SCOPED_TRACE(file);
    check_reads(file);
  }
}

TEST_F(IniRead, NumbersAreTrimmed) {
  put("n.ini", "[N]\r\na= 12 \r\nb=\r\nc=0x10\r\nd=-5\r\ne=99999999999\r\nf= 1.25 \r\n");
  start(nullptr, 0);
  struct Row {
    const char* key;
    int value;
  } rows[] = {{"a", 12}, {"b", 0}, {"c", 0}, {"d", -5}, {"e", INT_MAX}, {"missing", 0}};
  for (const Row& r : rows) {
    int v = 99;
    pk_io_ini_get_int("N", r.key, &v, "n.ini");
    EXPECT_EQ(v, r.value) << r.key;
  }
  float f = 7;
  pk_io_ini_get_float("N", "f", &f, "n.ini");
  EXPECT_EQ(f, 1.25f);
  f = 7;
  pk_io_ini_get_float("N", "missing", &f, "n.ini");
  pk_io_ini_get_float("N", "b", &f, "n.ini");
  EXPECT_EQ(f, 7.0f);
}

TEST_F(IniRead, QuietSwitchesSilenceMissingKeysAndSections) {
  put("q.ini", "[S]\r\nk=v\r\n");
  start();
  char buf[8];
  struct Row {
    int mode;
    const char* section;
    std::vector<int> codes;
  } rows[] = {
      {QUIET_KEY_ON, "S", {}},       {QUIET_KEY_ON, "T", {PK_IO_MSG_NO_SECTION}},
      {QUIET_KEY_OFF, "S", {PK_IO_MSG_NO_KEY}}, {QUIET_SECTION_ON, "T", {}},
      {QUIET_SECTION_ON, "S", {PK_IO_MSG_NO_KEY}}, {QUIET_SECTION_OFF, "T", {PK_IO_MSG_NO_SECTION}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(pk_io_ini_set_mode(nullptr, r.mode | 0x100), 1);  // only the low byte counts
    clear_boxes();
    EXPECT_EQ(pk_io_ini_get_string(r.section, "x", buf, sizeof buf, "q.ini"), 0);
    EXPECT_EQ(pk_io_ini_get_status(1), 1);
    EXPECT_EQ(codes(), r.codes) << r.mode << " " << r.section;
  }
  EXPECT_EQ(pk_io_ini_set_mode("q.ini", 64), 0);
}

using IniKept = IoTest;

const char kHelp[] =
    "[Help]\r\nBackground=pic\r\n"
    "[Text]\r\nText=one\r\nOther=o\r\nText=two\r\nText=three\r\n"
    "[End]\r\nText=nope\r\n";

TEST_F(IniKept, RepeatedReadsWalkTheSectionAndWrap) {
  put("help.txt", kHelp);
  put_pack("resource.dat", {{"HELP\\HELP.TXT", kHelp, ""}});
  start("resource.dat");
  for (const char* file : {"help.txt", "help\\help.txt"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(pk_io_ini_set_mode(file, KEEP_OPEN), 1);
    struct Step {
      const char* section;
      const char* key;
      const char* value;
    } steps[] = {{"Text", "Text", "one"},   {"Text", "Other", "o"},        {"Text", "Text", "two"},
                 {"Text", "Text", "three"}, {"Text", "Text", "one"},       {"Help", "Background", "pic"},
                 // A key the section lacks leaves the next read inside the
                 // section, not in the one after it.
                 {"Help", "Missing", ""},   {"Help", "Text", ""},
                 {"Text", "Text", "one"},   {"Text", "Text", "two"}};
    for (const Step& s : steps) {
      char buf[32];
      pk_io_ini_get_string(s.section, s.key, buf, sizeof buf, file);
      EXPECT_STREQ(buf, s.value);
    }
    EXPECT_EQ(pk_io_ini_set_mode(file, KEEP_CLOSE), 1);
    // Not kept any more: a fresh read finds the first line again.
    char buf[32];
    pk_io_ini_get_string("Text", "Text", buf, sizeof buf, file);
    EXPECT_STREQ(buf, "one");
  }
}

TEST_F(IniKept, ModeErrors) {
  put("k.ini", "[S]\r\nk=v\r\n");
  start();
  struct Row {
    const char* file;
    int mode, result;
    std::vector<int> codes;
  } rows[] = {
      {nullptr, KEEP_OPEN, 0, {PK_IO_MSG_MODE_NULL_NAME}}, {nullptr, KEEP_CLOSE, 0, {PK_IO_MSG_MODE_NULL_NAME}},
      {"k.ini", KEEP_CLOSE, 0, {PK_IO_MSG_NOT_KEPT}},    {"k.ini", KEEP_OPEN, 1, {}},
      {"k.ini", KEEP_OPEN, 0, {PK_IO_MSG_ALREADY_KEPT}}, {"none.ini", KEEP_OPEN, 0, {PK_IO_MSG_OPEN}},
  };
  for (const Row& r : rows) {
    clear_boxes();
    EXPECT_EQ(pk_io_ini_set_mode(r.file, r.mode), r.result);
    EXPECT_EQ(codes(), r.codes);
  }
  // A file still kept at the end is closed with the others.
  clear_boxes();
  stop();
  EXPECT_EQ(codes(), std::vector<int>{PK_IO_MSG_NOT_CLOSED});
}

using IniWrite = IoTest;

TEST_F(IniWrite, RewritesByteForByte) {
  const std::string a300(300, 'a'), b400(400, 'b'), x252(252, 'x');
  struct Row {
    const char* what;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    std::string after;
  };
  const Row rows[] = {
      {"missing file", nullptr, "S", "k", "[S]\r\nk=v\r\n"},
      {"missing section", "[A]\r\nx=1\r\n", "B", "k", "[A]\r\nx=1\r\n\r\n[B]\r\nk=v\r\n"},
      {"key replaced in place", "[A]\r\nx=1\r\nk=2\r\nz=3\r\n", "A", "k", "[A]\r\nx=1\r\nk=v\r\nz=3\r\n"},
      {"new key before the empty line", "[A]\r\nx=1\r\n\r\n[B]\r\nk=1\r\n", "A", "k",
       "[A]\r\nx=1\r\nk=v\r\n\r\n[B]\r\nk=1\r\n"},
      {"new key before the next section", "[A]\r\nx=1\r\n[B]\r\n", "A", "k", "[A]\r\nx=1\r\nk=v\r\n[B]\r\n"},
      {"header on the last line", "[X]\r\nx=1\r\n[A]\r\n", "A", "k", "[X]\r\nx=1\r\n[A]\r\nk=v\r\n"},
      {"key after an empty line", "[A]\r\nx=1\r\n\r\nk=old\r\n", "A", "k", "[A]\r\nx=1\r\nk=v\r\n\r\nk=old\r\n"},
      {"LF lines come back CR LF", "[A]\nx=1\nk=2\n", "A", "k", "[A]\r\nx=1\r\nk=v\r\n"},
      {"no line end at the end", "[A]\r\nx=1", "A", "k", "[A]\r\nx=1\r\nk=v\r\n"},
      {"header without line end", "[A]", "A", "k", "[A]\r\nk=v\r\n"},
  };
  start();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::filesystem::remove(host("w.ini"));
    if (r.before) put("w.ini", r.before);
    EXPECT_EQ(pk_io_ini_set_string(r.section, r.key, "v", win("w.ini").c_str()), 1);
    EXPECT_EQ(get("w.ini"), r.after);
  }
  // Long lines are whole lines: neither split nor taken apart.
  put("w.ini", "[Z]\r\nn=" + x252 + "[A]tail\r\n[A]\r\nlong=" + a300 + "\r\nk=" + b400 + "\r\n[B]\r\n");
  EXPECT_EQ(pk_io_ini_set_string("A", "k", "v", win("w.ini").c_str()), 1);
  EXPECT_EQ(get("w.ini"), "[Z]\r\nn=" + x252 + "[A]tail\r\n[A]\r\nlong=" + a300 + "\r\nk=v\r\n[B]\r\n");
  EXPECT_EQ(pk_io_ini_set_int("A", "i", -42, win("w.ini").c_str()), 1);
  EXPECT_EQ(pk_io_ini_set_float("A", "f", 1.5f, win("w.ini").c_str()), 1);
  EXPECT_EQ(get("w.ini"), "[Z]\r\nn=" + x252 + "[A]tail\r\n[A]\r\nlong=" + a300 +
                              "\r\nk=v\r\ni=-42\r\nf=1.500000\r\n[B]\r\n");
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // w.ini alone
}

TEST_F(IniWrite, BareNameGoesToTheWritableFolderAndFailuresLeaveNothing) {
  start();
  pk_io_init_user_dir("s.ini", "T");
  EXPECT_EQ(pk_io_ini_set_int("S", "k", 1, "bare.ini"), 1);
  EXPECT_EQ(get("appdata/Pellwick/T/bare.ini"), "[S]\r\nk=1\r\n");
  // No folder to write into.
  EXPECT_EQ(pk_io_ini_set_int("S", "k", 1, "nofolder\\x.ini"), 0);
  EXPECT_FALSE(has("nofolder"));
}

TEST_F(IniWrite, PackEntriesAreNeverWritten) {
  put_pack("resource.dat", {{"DATA\\TEXTS.TXT", "[A]\r\nk=1\r\n", ""}});
  const std::string before = get("resource.dat");
  start("resource.dat", 0);
  struct Row {
    const char* section;
    const char* value;
    std::vector<int> boxes;  // shown whatever the flags
    int code;
  } rows[] = {
      {"A", "2", {PK_IO_MSG_PACK_WRITE}, PK_IO_MSG_PACK_WRITE},
      {"A", "22", {}, PK_IO_MSG_KEY_TOO_BIG},
      {"B", "2", {}, PK_IO_MSG_NO_SECTION},
  };
  for (const Row& r : rows) {
    clear_boxes();
    EXPECT_EQ(pk_io_ini_set_string(r.section, "k", r.value, "data\\texts.txt"), 0);
    EXPECT_EQ(codes(), r.boxes);
    EXPECT_EQ(pk_error_code, r.code);
    EXPECT_EQ(get("resource.dat"), before);
  }
  EXPECT_FALSE(has("data"));
}

// A writer killed at any moment leaves the old file or the new one, whole.
TEST_F(IniWrite, KilledRewriteLeavesAWholeFile) {
  std::string old_file = "[Big]\r\nkey=old\r\n";
  for (int i = 0; i < 40000; ++i) old_file += "line" + std::to_string(i) + "=" + std::string(90, 'v') + "\r\n";
  std::string new_file = old_file;
  new_file.replace(new_file.find("key=old"), 7, "key=new");
  const std::string path = win("big.ini"), temp = host("big.ini.tmp");
  start(nullptr, 0);
  bool killed_midway = false;
  for (int attempt = 0; attempt < 20 && !killed_midway; ++attempt) {
    put("big.ini", old_file);
    std::filesystem::remove(temp);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(pk_io_ini_set_string("Big", "key", "new", path.c_str()) == 1 ? 0 : 1);
    int status = 0;
    for (;;) {
      struct stat st;
      if (stat(temp.c_str(), &st) == 0 && st.st_size > 0 && waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        killed_midway = WIFSIGNALED(status);
        break;
      }
      if (waitpid(child, &status, WNOHANG) == child) break;
    }
    const std::string now = get("big.ini");
    EXPECT_TRUE(now == old_file || now == new_file) << "size " << now.size();
  }
  EXPECT_TRUE(killed_midway);
  // A temporary file left by a killed writer does not stand in the way.
  put("big.ini", old_file);
  EXPECT_EQ(pk_io_ini_set_string("Big", "key", "new", path.c_str()), 1);
  EXPECT_EQ(get("big.ini"), new_file);
  EXPECT_FALSE(std::filesystem::exists(temp));
}

}  // namespace
