// String searching and tokenising of the gen_ library.
#include <string>
#include <vector>

#include "render3d/gen_str.h"
#include "render3d/tests/gen_info_fixture.h"

using namespace gentest;

namespace {

// The rows fix the result as the index of the first match: "abcabc" holds "abc" at 0 and 3 and
// gives 0. An empty key, an empty buffer and a key longer than the buffer all count as not found,
// -1.
TEST(GenStr, FindAndFindLastChar) {
  struct Row {
    const char *buffer, *key;
    int at;
  };
  for (const Row& r : std::vector<Row>{{"abcabc", "ca", 2}, {"abcabc", "abc", 0}, {"abc", "x", -1},
                                       {"", "a", -1}, {"a", "", -1}, {"ab", "abc", -1}})
    EXPECT_EQ(gen_str_find(r.buffer, r.key), r.at) << r.buffer << " / " << r.key;
  EXPECT_EQ(gen_str_find_last_char("a/b/c", '/'), 3);
  EXPECT_EQ(gen_str_find_last_char("abc", '/'), -1);
}

TEST(GenStr, CaseAndEquality) {
  // A writable array, since both conversions change the text in place; a string literal could not
  // be passed here.
  char text[] = "Mixed 1\xe9z";
  gen_str_upper(text);
  EXPECT_STREQ(text, "MIXED 1\xe9Z");  // bytes above 127 are left alone
  gen_str_lower(text);
  EXPECT_STREQ(text, "mixed 1\xe9z");
  struct Row {
    const char *a, *b;
    bool equal, equal_no_case;
  };
  // The "abcd" row guards against a comparison that stops at the end of the shorter string: a mere
  // prefix is not equal.
  for (const Row& r : std::vector<Row>{{"abc", "abc", true, true}, {"abc", "ABC", false, true},
                                       {"abc", "abcd", false, false}, {"", "", true, true},
                                       {"ab", "ac", false, false}}) {
    EXPECT_EQ(gen_str_equal(r.a, r.b), r.equal) << r.a << " / " << r.b;
    EXPECT_EQ(gen_str_equal_no_case(r.a, r.b), r.equal_no_case) << r.a << " / " << r.b;
  }
}

TEST(GenStr, Tokens) {
  char out[16];
  // The result is the token's length, which is also the index of the delimiter; without a
  // delimiter the whole string is the token.
  EXPECT_EQ(gen_str_get_token("key=value", "=", out, sizeof out), 3);
  EXPECT_STREQ(out, "key");
  EXPECT_EQ(gen_str_get_token("no delimiter", "=", out, sizeof out), 12);
  EXPECT_STREQ(out, "no delimiter");
  // A token longer than the result is cut to fit; its length is still told.
  EXPECT_EQ(gen_str_get_token("abcdefgh", ",", out, 4), 8);
  EXPECT_STREQ(out, "abc");
  // Counts the leading delimiters only: two spaces and a tab give 3, and the space after the x is
  // not reached.
  EXPECT_EQ(gen_str_span_delimiters("  \tx ", " \t"), 3);
  EXPECT_EQ(gen_str_span_delimiters("x", " "), 0);

  // The first call takes "a" and moves the cursor past the comma and the blank behind it. It
  // returns 1 there, and 0 in the later calls, where no blank follows.
  const char* cursor = "a, b,c";
  EXPECT_EQ(gen_str_next_token(&cursor, ",", " ", out, sizeof out), 1);
  EXPECT_STREQ(out, "a");
  EXPECT_STREQ(cursor, "b,c");
  EXPECT_EQ(gen_str_next_token(&cursor, ",", " ", out, sizeof out), 0);
  EXPECT_STREQ(out, "b");
  EXPECT_EQ(gen_str_next_token(&cursor, ",", " ", out, sizeof out), 0);
  EXPECT_STREQ(out, "c");
  EXPECT_STREQ(cursor, "");  // never past the end
  // At the end the result is 0 again, just as for "b", so a loop has to look at the cursor or the
  // token to know when to stop.
  EXPECT_EQ(gen_str_next_token(&cursor, ",", " ", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_STREQ(cursor, "");
}

using GenStrFatal = GenTest;

TEST_F(GenStrFatal, NullArgumentsEndTheProgram) {
  // The lambdas that capture this by reference run in a forked child, so whatever they write stays
  // in the child's copy.
  char out[4];
  struct Row {
    std::function<void()> work;
    std::string text;
  };
  // The assertion texts stop at the word "line", so these rows are compared as beginnings of the
  // message, not as whole messages.
  const std::vector<Row> rows = {
      {[] { gen_str_find(nullptr, "a"); }, "assert failed (buffer!=NULL) in file gen_str line"},
      {[] { gen_str_find("a", nullptr); }, "assert failed (key!=NULL) in file gen_str line"},
      {[] { gen_str_lower(nullptr); }, "assert failed (line!=NULL) in file gen_str line"},
      {[] { gen_str_equal(nullptr, "a"); }, "assert failed (str1!=NULL) in file gen_str line"},
      {[] { gen_str_equal_no_case("a", nullptr); }, "assert failed (str2!=NULL) in file gen_str line"},
      {[] { gen_str_find_last_char(nullptr, 'a'); }, "assert failed (str!=NULL) in file gen_str line"},
      {[&] { gen_str_get_token("a", "", out, sizeof out); }, "gen_str_get_token: delimiters cant be null"},
      {[&] { gen_str_get_token(nullptr, ",", out, sizeof out); }, "gen_str_get_token: str cant be null"},
      {[] { gen_str_get_token("a", ",", nullptr, 4); }, "gen_str_get_token: result cant be null"},
      {[] { gen_str_span_delimiters("a", nullptr); }, "gen_str_get_token: delimiters cant be null"},
  };
  for (const Row& r : rows) {
    // Without this a row that writes no report could pass on the one the row before left.
    std::filesystem::remove(log("error.txt"));
    EXPECT_EQ(in_child(r.work, host("stderr.txt")), 1) << r.text;
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // a prefix.
    EXPECT_EQ(get("stderr.txt").rfind("[Error] " + r.text, 0), 0u) << get("stderr.txt");
    // The line number of an assertion is the source's own.
    const std::string written = get_log("error.txt");
    // Keeps the frame's opening lines and the text, and drops the closing part, because the real
    // report may go on with a line number there.
    const std::string head = report(r.text).substr(0, report(r.text).find(r.text) + r.text.size());
    EXPECT_EQ(written.substr(0, head.size()), head);
  }
}

}  // namespace
