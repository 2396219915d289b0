#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/pk_io.h"
#include "core/pk_mem.h"
#include "core/tests/io_fixture.h"
#include "platform/pf_file.h"

namespace {

std::string read_all(PK_IO_FILE* f) {
  std::string out;
  char buf[64];
  size_t n;
  while ((n = pk_io_fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

std::string read_named(const char* name) {
  PK_IO_FILE* f = pk_io_fopen(name, "rb");
  if (!f) return "(none)";
  std::string s = read_all(f);
  pk_io_fclose(f);
  return s;
}

using IoLookup = IoTest;

// Pack first (by either name, any case), then for a bare name the U3 folder
// or else the per-user folder, then the name itself.
TEST_F(IoLookup, PackThenOneFolderThenTheName) {
  put_pack("resource.dat", {{"Data\\Texts.txt", "pack", "TEXTS8.TXT"}, {"BARE.TXT", "pack-bare", ""}});
  put("data/texts.txt", "plain");
  put("bare.txt", "plain-bare");
  put("cwdonly.txt", "cwd");
  put("sub/only.txt", "cwd-sub");
  put("u3/only.txt", "u3");
  put("u3/sub/only.txt", "u3-sub");
  put("appdata/Pellwick/T/only.txt", "user");

  struct Row {
    bool u3;
    const char* name;
    const char* content;
    bool entry;
    std::vector<int> codes;
  };
  const Row rows[] = {
      {false, "data\\texts.txt", "pack", true, {}},
      {false, "DATA\\TEXTS.TXT", "pack", true, {}},
      {false, "dAtA\\tExTs.TxT", "pack", true, {}},
      {false, "texts8.txt", "pack", true, {}},
      {false, "bare.txt", "pack-bare", true, {}},
      {false, "only.txt", "user", false, {}},
      {true, "only.txt", "u3", false, {}},
      {true, "cwdonly.txt", "cwd", false, {}},
      {true, "sub\\only.txt", "cwd-sub", false, {}},
      {false, "data/texts.txt", "plain", false, {PK_IO_MSG_SLASH}},
  };
  for (bool u3 : {false, true}) {
    if (u3) setenv("U3_APP_DATA_PATH", host("u3").c_str(), 1);
    ASSERT_EQ(start("resource.dat"), 1);
    pk_io_init_user_dir("s.ini", "T");
    for (const Row& row : rows) {
      if (row.u3 != u3) continue;
      SCOPED_TRACE(row.name);
      clear_boxes();
      PK_IO_FILE* f = pk_io_fopen(row.name, "rb");
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->entry != 0, row.entry);
      EXPECT_EQ(pk_io_ftell(f), 0);
      EXPECT_EQ(pk_io_feof(f), 0);
      EXPECT_EQ(read_all(f), row.content);
      EXPECT_EQ(pk_io_fclose(f), 0);
      EXPECT_EQ(codes(), row.codes);
    }
    stop();
  }
}

TEST_F(IoLookup, BareNameWrittenIntoTheFolderThatIsSet) {
  put("u3/.keep", "");
  for (bool u3 : {false, true}) {
    if (u3) setenv("U3_APP_DATA_PATH", host("u3").c_str(), 1);
    start();
    pk_io_init_user_dir("s.ini", "T");
    PK_IO_FILE* f = pk_io_fopen("new.bin", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pk_io_fwrite("x", 1, 1, f), 1);
    pk_io_fclose(f);
    EXPECT_EQ(has("u3/new.bin"), u3);
    EXPECT_EQ(has("appdata/Pellwick/T/new.bin"), !u3);
    EXPECT_FALSE(has("new.bin"));
    // A name with a folder is written where it says.
    f = pk_io_fopen("sub\\new.bin", "wb");
    ASSERT_EQ(f, nullptr);  // no such folder here
    std::filesystem::create_directories(host("sub"));
    f = pk_io_fopen("sub\\new.bin", "wb");
    ASSERT_NE(f, nullptr);
    pk_io_fclose(f);
    EXPECT_TRUE(has("sub/new.bin"));
    std::filesystem::remove_all(host("sub"));
    std::filesystem::remove(host("appdata/Pellwick/T/new.bin"));
    stop();
  }
}

class IoEntry : public IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    put_pack("resource.dat", {{"E.BIN", "0123456789", ""}});
    ASSERT_EQ(start("resource.dat"), 1);
    f = pk_io_fopen("e.bin", "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->entry, 0);
  }
  void TearDown() override {
    if (f) pk_io_fclose(f);
    IoTest::TearDown();
  }
  PK_IO_FILE* f = nullptr;
};

TEST_F(IoEntry, ReadsEndAtTheEntryEnd) {
  struct Row {
    long at;
    size_t item, count, items;
    const char* bytes;
    long tell;
  } rows[] = {
      {4, 4, 10, 1, "4567", 8},   // 6 left: one whole item
      {0, 3, 4, 3, "012345678", 9},
      {10, 1, 5, 0, "", 10},
      {2, 0, 5, 5, "", 2},          // item size 0: the count at once
      {2, 5, 0, 0, "", 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.at);
    ASSERT_EQ(pk_io_fseek(f, r.at, SEEK_SET), 0);
    char buf[64] = {};
    EXPECT_EQ(pk_io_fread(buf, r.item, r.count, f), r.items);
    EXPECT_EQ(std::string(buf), r.bytes);
    EXPECT_EQ(pk_io_ftell(f), r.tell);
  }
}

TEST_F(IoEntry, SeekTellAndEndAreTheEntrys) {
  struct Row {
    long offset;
    int origin;
    int result;
    long tell;
    int eof;
  } rows[] = {
      {0, SEEK_END, 0, 10, 16}, {-3, SEEK_END, 0, 7, 0}, {2, SEEK_SET, 0, 2, 0},
      {3, SEEK_CUR, 0, 5, 0},   {-1, SEEK_SET, -1, 5, 0},  // before the entry: refused
      {20, SEEK_SET, 0, 20, 16},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.offset);
    EXPECT_EQ(pk_io_fseek(f, r.offset, r.origin), r.result);
    EXPECT_EQ(pk_io_ftell(f), r.tell);
    EXPECT_EQ(pk_io_feof(f), r.eof);
  }
  char c;
  EXPECT_EQ(pk_io_fread(&c, 1, 1, f), 0u);  // past the end: nothing, however far
  EXPECT_EQ(pk_io_fgetc(f), -1);
  pk_io_rewind(f);
  EXPECT_EQ(pk_io_ftell(f), 0);
  pk_io_set_bytes_read(0);
  EXPECT_EQ(pk_io_fgetc(f), '0');
  char buf[4];
  EXPECT_EQ(pk_io_fread(buf, 1, 4, f), 4u);
  EXPECT_EQ(pk_io_get_bytes_read(), 5);
}

using IoLines = IoTest;

// The same bytes as a pack entry, an in-memory file and a plain file.
TEST_F(IoLines, LineEndsByKindOfFile) {
  struct Row {
    const char* bytes;
    int size;
    std::vector<std::string> entry_lines, plain_lines;
  } rows[] = {
      {"one\r\ntwo\n\rthree\rfour\n\nlast", 64,
       {"one", "two", "three", "four", "", "last"},
       {"one", "two", "\rthree\rfour", "", "last"}},
      {"abcdef\r\n", 4, {"abc", "def", ""}, {"abc", "def", ""}},
      {"\r\n\r\n", 64, {"", ""}, {"", ""}},
      {"", 64, {}, {}},
  };
  int n = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(n);
    std::string name = "L" + std::to_string(n++) + ".TXT";
    put(name, r.bytes);
    put_pack("resource.dat", {{"P" + name, r.bytes, ""}});
    start("resource.dat");
    PK_IO_FILE* files[] = {pk_io_fopen(("P" + name).c_str(), "rb"),
                           pk_io_fopen_memory("m", r.bytes, std::strlen(r.bytes)),
                           pk_io_fopen(name.c_str(), "rb")};
    for (int k = 0; k < 3; ++k) {
      ASSERT_NE(files[k], nullptr);
      std::vector<std::string> got;
      char buf[64];
      while (pk_io_fgets(buf, r.size, files[k])) got.push_back(buf);
      EXPECT_EQ(got, k < 2 ? r.entry_lines : r.plain_lines) << "kind " << k;
      EXPECT_NE(pk_io_feof(files[k]), 0);
      pk_io_fclose(files[k]);
    }
    stop();
  }
}

TEST_F(IoTest, InMemoryFileKeepsItsPositionInside) {
  start();
  PK_IO_FILE* f = pk_io_fopen_memory("m", "0123456789", 10);
  ASSERT_NE(f, nullptr);
  struct Row {
    long offset;
    int origin;
    long tell;
  } rows[] = {{-5, SEEK_SET, 0}, {4, SEEK_SET, 4}, {3, SEEK_CUR, 7}, {5, SEEK_END, 10}, {-2, SEEK_END, 8}};
  for (const Row& r : rows) {
    EXPECT_EQ(pk_io_fseek(f, r.offset, r.origin), 0);
    EXPECT_EQ(pk_io_ftell(f), r.tell) << r.offset;
  }
  char buf[8] = {};
  EXPECT_EQ(pk_io_fread(buf, 1, 8, f), 2u);
  EXPECT_STREQ(buf, "89");
  EXPECT_NE(pk_io_feof(f), 0);
  EXPECT_EQ(pk_io_fgetc(f), -1);
  EXPECT_EQ(pk_io_fwrite("x", 1, 1, f), 0);  // read only
  EXPECT_EQ(pk_io_fclose(f), 0);
}

using IoPack = IoTest;

// Decodes the table of a built pack, lets the caller change it, encodes it.
std::string patch_table(std::string pack, void (*change)(std::string& table)) {
  size_t t = pack.size() - 13;
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(pack[at + i]);
    return v;
  };
  uint32_t offset = u32(t + 4);
  uint8_t key = static_cast<uint8_t>(pack[t + 12]);
  std::string table = pack.substr(offset, t - offset);
  for (char& c : table) c = static_cast<char>(c ^ key);
  change(table);
  for (char& c : table) c = static_cast<char>(c ^ key);
  return pack.substr(0, offset) + table + pack.substr(t);
}

void set32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

TEST_F(IoPack, CorruptPacksAreRefused) {
  const std::string good = pack::build({{"A.TXT", "alpha", ""}, {"DATA\\TEXTS.TXT", "pack", ""}}, 3);
  const size_t t = good.size() - 13;
  struct Row {
    const char* what;
    std::string bytes;  // empty: no file at all
  };
  std::string bad_signature = good, at_trailer = good, past_end = good, huge_count = good, one_more = good;
  bad_signature[t] ^= 1;
  set32(at_trailer, t + 4, static_cast<uint32_t>(t));
  set32(past_end, t + 4, static_cast<uint32_t>(good.size() + 100));
  set32(huge_count, t + 8, 0xFFFFFFFFu);
  set32(one_more, t + 8, 3);
  // The second entry's numbers cut off by the table's end.
  std::string cut_entry = patch_table(good, [](std::string& table) { table.resize(table.size() - 5); });
  std::string cut_key = patch_table(good, [](std::string& table) { table.resize(table.size() - 1); });
  // The first entry's bytes running into the table.
  std::string long_entry = patch_table(good, [](std::string& table) { set32(table, 16, 1000); });
  const Row rows[] = {
      {"8 bytes", good.substr(good.size() - 8)},
      {"12 bytes", good.substr(good.size() - 12)},
      {"signature", bad_signature},
      {"table at the trailer", at_trailer},
      {"table past the end", past_end},
      {"huge count", huge_count},
      {"count past the table", one_more},
      {"entry past the table", cut_entry},
      {"last entry one number byte short", cut_key},
      {"entry bytes in the table", long_entry},
  };
  put("data/texts.txt", "plain");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    put("resource.dat", r.bytes);
    clear_boxes();
    EXPECT_EQ(start("resource.dat"), 0);
    EXPECT_EQ(codes(), std::vector<int>{PK_IO_MSG_PACK_INIT});
    // The layer runs on without a pack.
    EXPECT_EQ(read_named("data\\texts.txt"), "plain");
    stop();
  }
  // The untouched pack is good, so the rows above fail for their fault.
  put("resource.dat", good);
  EXPECT_EQ(start("resource.dat"), 1);
  EXPECT_EQ(read_named("data\\texts.txt"), "pack");
  stop();
}

TEST_F(IoPack, MissingPackIsAlwaysShown) {
  clear_boxes();
  EXPECT_EQ(start("resource.dat", 0), 0);
  EXPECT_EQ(codes(), std::vector<int>{PK_IO_MSG_OPEN});
  EXPECT_NE(boxes()[0].text.find("resource.dat"), std::string::npos);
}

TEST_F(IoPack, WritesToEntriesAreRefusedAndThePackStaysAsItWas) {
  put_pack("resource.dat", {{"DATA\\SCORES.DAT", "0123456789", ""}});
  const std::string before = get("resource.dat");
  start("resource.dat", 0);
  for (const char* mode : {"r+b", "wb", "w", "w+", "w+b", "a", "a+b"}) {
    SCOPED_TRACE(mode);
    clear_boxes();
    PK_IO_FILE* f = pk_io_fopen("data\\scores.dat", mode);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->entry, 0);
    EXPECT_EQ(pk_io_fwrite("xx", 1, 2, f), -1);
    EXPECT_EQ(pk_io_fputs("xx", f), -1);
    EXPECT_EQ(pk_io_fputc('x', f), -1);
    EXPECT_EQ(codes(), (std::vector<int>{PK_IO_MSG_PACK_WRITE, PK_IO_MSG_PACK_WRITE, PK_IO_MSG_PACK_WRITE}));
    if (pk_io_get_flags(f) & READ_ONLY) {
      EXPECT_EQ(read_all(f), "0123456789");
    }
    pk_io_fclose(f);
    EXPECT_EQ(get("resource.dat"), before);
  }
  // A file opened for reading only refuses writes before the pack is reached.
  clear_boxes();
  PK_IO_FILE* f = pk_io_fopen("data\\scores.dat", "rb");
  EXPECT_EQ(pk_io_fwrite("xx", 1, 2, f), 0);
  EXPECT_EQ(pk_error_code, PK_IO_MSG_READ_ONLY);
  EXPECT_TRUE(codes().empty());  // by the report rule, with the flag clear
  pk_io_fclose(f);
}

TEST_F(IoTest, AccessBitsFollowTheMode) {
  put("f.txt", "abc");
  start();
  struct Row {
    const char* mode;
    int access;
  } rows[] = {{"r", 1}, {"rb", 1}, {"w", 2}, {"a+", 2}, {"r+", 3}, {"w+", 3}, {"r+t", 3}};
  for (const Row& r : rows) {
    PK_IO_FILE* f = pk_io_fopen("f.txt", r.mode);
    ASSERT_NE(f, nullptr) << r.mode;
    EXPECT_EQ(pk_io_get_flags(f), r.access) << r.mode;
    pk_io_fclose(f);
  }
  clear_boxes();
  EXPECT_EQ(pk_io_fopen("f.txt", "x"), nullptr);
  EXPECT_EQ(codes(), std::vector<int>{PK_IO_MSG_BAD_MODE});
  // A write-only file refuses reads.
  PK_IO_FILE* f = pk_io_fopen("f.txt", "ab");
  char buf[8];
  clear_boxes();
  EXPECT_EQ(pk_io_fread(buf, 1, 1, f), 0u);
  EXPECT_EQ(pk_io_fgets(buf, 8, f), nullptr);
  EXPECT_EQ(codes(), (std::vector<int>{PK_IO_MSG_WRITE_ONLY, PK_IO_MSG_WRITE_ONLY}));
  pk_io_fclose(f);
}

class IoFiles : public IoTest {
 protected:
  void SetUp() override {
    IoTest::SetUp();
    put_pack("resource.dat", {{"BARE.TXT", "pack-bare", ""}, {"DATA\\TEXTS.TXT", "pack", ""}});
    put("bare.txt", "plain-bare");
    put("appdata/Pellwick/T/user.txt", "user");
    start("resource.dat");
    pk_io_init_user_dir("s.ini", "T");
    clear_boxes();
  }
  std::string user(const std::string& rel) const { return "appdata/Pellwick/T/" + rel; }
};

TEST_F(IoFiles, ExistsBits) {
  struct Row {
    const char* name;
    int what, result;
  } rows[] = {{"bare.txt", 1, 1}, {"bare.txt", 2, 2}, {"bare.txt", 3, 3}, {"data\\texts.txt", 2, 0},
              {"user.txt", 1, 2}, {"user.txt", 2, 2}, {"nothing.txt", 3, 0}, {nullptr, 3, 0}};
  for (const Row& r : rows)
    EXPECT_EQ(pk_io_exists(r.name, r.what), r.result) << (r.name ? r.name : "null") << " " << r.what;
  EXPECT_TRUE(codes().empty());  // probing reports nothing
}

TEST_F(IoFiles, WriteDirOfAName) {
  char out[PK_IO_PATH_MAX];
  struct Row {
    const char* name;
    std::string folder;
    int result;
  } rows[] = {{"bare.txt", win("") , 1},  // a pack entry: the start-up directory
              {"new.txt", win(user("")), 1},
              {"sub\\x.txt", "sub\\x.txt", 0},
              {"a/b", "a/b", 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(pk_io_get_write_dir(r.name, out, sizeof out), r.result) << r.name;
    EXPECT_EQ(std::string(out), r.folder) << r.name;
  }
  // A buffer too small gets nothing rather than a part.
  char tiny[4] = "zz";
  pk_io_get_write_dir("new.txt", tiny, sizeof tiny);
  EXPECT_EQ(std::string(tiny), "");
  // Not running (after the end, as before the start): the start-up road.
  stop();
  EXPECT_EQ(pk_io_get_write_dir("bare.txt", out, sizeof out), 1);
  EXPECT_EQ(std::string(out), win(""));
}

TEST_F(IoFiles, CopyLoadSaveRemove) {
  EXPECT_EQ(pk_io_copy_file("out.txt", "data\\texts.txt", 1), 1);  // descrambled, into the folder
  EXPECT_EQ(get(user("out.txt")), "pack");
  EXPECT_EQ(pk_io_copy_file("out2.txt", "user.txt", 2), 1);
  EXPECT_EQ(get(user("out2.txt")), "user");
  EXPECT_EQ(pk_io_copy_file("out3.txt", "data\\texts.txt", 2), 0);  // bit 2 reads no pack
  EXPECT_EQ(pk_io_copy_file("out3.txt", "user.txt", 0), 0);
  EXPECT_FALSE(has(user("out3.txt")));

  size_t n = 99;
  char* data = static_cast<char*>(pk_io_load_file("data\\texts.txt", &n));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(n, 4u);
  EXPECT_STREQ(data, "pack");
  pk_mem_free(data);
  EXPECT_EQ(pk_io_load_file("nothing", &n), nullptr);
  EXPECT_EQ(n, 0u);

  EXPECT_EQ(pk_io_save_file("saved.bin", "\0\1\2", 3), 1);
  EXPECT_EQ(get(user("saved.bin")), std::string("\0\1\2", 3));

  const std::string pack_bytes = get("resource.dat");
  EXPECT_EQ(pk_io_remove("bare.txt"), 0);  // a pack entry is never removed
  EXPECT_EQ(get("resource.dat"), pack_bytes);
  EXPECT_TRUE(has("bare.txt"));
  EXPECT_EQ(pk_io_remove("user.txt"), 0);
  EXPECT_FALSE(has(user("user.txt")));
}

TEST_F(IoTest, PathHelpers) {
  start();
  struct Dir {
    const char* path;
    int size;
    const char* out;
    int result;
  } dirs[] = {{"a\\b\\c.txt", 260, "a\\b\\", 4}, {"c:x", 260, "c:", 2}, {"x.txt", 260, "", 0},
              {"\\x", 260, "", 0},               {"abc\\def", 4, "", -1}, {"abc\\def", 5, "abc\\", 4}};
  for (const Dir& d : dirs) {
    char buf[260] = "junk";
    clear_boxes();
    EXPECT_EQ(pk_io_fgetdir(d.path, buf, d.size), d.result) << d.path;
    EXPECT_STREQ(buf, d.out) << d.path;
    EXPECT_EQ(codes(), d.result < 0 ? std::vector<int>{PK_IO_MSG_BUFFER_SMALL} : std::vector<int>{});
  }
  struct Ext {
    const char* path;
    const char* out;
  } exts[] = {{"a.b", "a.x"}, {"a", "a.x"}, {".rc", ".rc.x"}, {"snap.tga.bak", "snap.tga.x"},
              {"dir.d\\file", "dir.d\\file.x"}, {"dir.d\\f.y", "dir.d\\f.x"}};
  for (const Ext& e : exts) {
    char* s = pk_io_change_ext(e.path, "x");
    EXPECT_STREQ(s, e.out);
    pk_mem_free(s);
  }
  struct Short {
    std::string path;
    int result;
  } shorts[] = {{"DATA\\TEXTS.TXT", 1}, {"LONGNAME9.TXT", 0}, {"A.TEXT", 0}, {"", 1}, {"A.B.C", 0},
                {"c:\\longlonglong\\x", 1}, {win("x.txt"), 1}, {win("longlonglong.txt"), 0}};
  for (const Short& s : shorts) EXPECT_EQ(pk_io_is_8_3(s.path.c_str()), s.result) << s.path;
}

TEST_F(IoTest, EndClosesWhatIsOpenAndPlainFilesStillOpen) {
  put_pack("resource.dat", {{"A.TXT", "pack", ""}});
  put("a.txt", "plain");
  put("b.txt", "b");
  start("resource.dat");
  ASSERT_NE(pk_io_fopen("a.txt", "rb"), nullptr);
  ASSERT_NE(pk_io_fopen("b.txt", "rb"), nullptr);
  clear_boxes();
  stop();
  EXPECT_EQ(codes(), std::vector<int>{PK_IO_MSG_NOT_CLOSED});
  std::vector<std::string> infos;
  for (const io_box& b : boxes())
    if (b.caption == "File I/O Info" && (b.style & 0xFF) == 0) infos.push_back(b.text);
  EXPECT_EQ(infos, (std::vector<std::string>{"Name: 'a.txt' File not closed.", "Name: 'b.txt' File not closed."}));
  EXPECT_EQ(read_named("a.txt"), "plain");  // no pack any more
}

TEST_F(IoTest, RunWaitStartsTheFileFoundAndGivesItsExitCode) {
  auto script = [&](const std::string& rel, const std::string& body) {
    put(rel, "#!/bin/sh\n" + body);
    chmod(host(rel).c_str(), 0755);
  };
  script("tool.sh", "echo \"$0\" > ran.txt\nexit 7\n");
  script("bin/where.sh", "pwd > where.txt\nexit 3\n");
  script("appdata/Pellwick/T/user.sh", "exit 9\n");
  start();
  pk_io_init_user_dir("s.ini", "T");
  EXPECT_EQ(pk_io_run_wait("tool.sh"), 7);
  EXPECT_TRUE(has("ran.txt"));
  EXPECT_EQ(pk_io_run_wait("bin\\where.sh"), 3);
  EXPECT_EQ(get("bin/where.txt"), std::filesystem::canonical(host("bin")).string() + "\n");
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir));  // ours is where it was
  EXPECT_EQ(pk_io_run_wait("user.sh"), 9);
  EXPECT_EQ(pk_io_run_wait("missing.sh"), 0);
  put("plain.txt", "not a program");
  EXPECT_EQ(pk_io_run_wait("plain.txt"), 0);
}

using PlatformFile = IoTest;

TEST_F(PlatformFile, TextModeTurnsLineEnds) {
  FILE* f = pf_fopen("t.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("a\nb\r\n", f);
  std::fclose(f);
  EXPECT_EQ(get("t.txt"), "a\r\nb\r\r\n");
  f = pf_fopen("t.txt", "wb");
  std::fputs("a\nb\r\n", f);
  std::fclose(f);
  EXPECT_EQ(get("t.txt"), "a\nb\r\n");

  put("r.txt", "x\r\ny\rz\n\r\r\n");
  f = pf_fopen("r.txt", "rt");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "x\ny\rz\n\r\n");

  // Positions are the file's: a line read through the translation ends
  // where its CR LF does.
  f = pf_fopen("r.txt", "r");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  EXPECT_EQ(std::ftell(f), 3);
  std::fclose(f);
  f = pf_fopen("t.txt", "a");
  std::fputs("c\n", f);
  std::fclose(f);
  EXPECT_EQ(get("t.txt"), "a\nb\r\nc\r\n");
}

TEST_F(PlatformFile, NamesIgnoreLetterCase) {
  put("Data/Texts.TXT", "t");
  FILE* f = pf_fopen("DATA\\texts.txt", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // A new file goes into the folder that is there, under the name asked for.
  f = pf_fopen("data\\New.txt", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(has("Data/New.txt"));
  EXPECT_FALSE(has("data"));
  EXPECT_EQ(pf_rename("DATA\\NEW.TXT", "data\\old.txt"), 0);
  EXPECT_TRUE(has("Data/old.txt"));
  EXPECT_EQ(pf_remove("data\\OLD.TXT"), 0);
  EXPECT_FALSE(has("Data/old.txt"));
  EXPECT_EQ(pf_fopen("DATA", "rb"), nullptr);  // a folder is not a file
  char cwd[PK_IO_PATH_MAX];
  pk_io_get_cwd(cwd, sizeof cwd);
  EXPECT_EQ(std::string(cwd), win(""));
}

}  // namespace
