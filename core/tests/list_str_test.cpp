#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/pk_list.h"
#include "core/pk_mem.h"
#include "core/pk_str.h"
#include "core/tests/box_capture.h"

namespace {

void* item(intptr_t n) { return reinterpret_cast<void*>(n); }

class ListAndString : public ::testing::Test {
 protected:
  void SetUp() override {
    pk_error_init(nullptr);
    pk_list_init(&quiet);
    ASSERT_EQ(pk_mem_init(&mem), 1);
    pk_str_init(&quiet);
    baseline = pk_mem_get_used();
    ASSERT_EQ(pk_list_create(&list), 1);
  }
  void TearDown() override {
    pk_list_destroy(list);
    EXPECT_EQ(pk_mem_get_used(), baseline);
    pk_mem_deinit();
  }
  std::vector<intptr_t> contents() {
    std::vector<intptr_t> out;
    for (pk_list_rewind(list); pk_list_has_next(list);) out.push_back(reinterpret_cast<intptr_t>(pk_list_next(list)));
    EXPECT_EQ(pk_list_count(list), static_cast<int>(out.size()));
    return out;
  }
  void fill(std::initializer_list<intptr_t> values) {
    for (intptr_t v : values) pk_list_append(list, item(v));
  }
  PK_ERROR_INIT quiet{0};
  PK_MEM_INIT mem{0, 1 << 20};  // kept by the manager while it runs
  PK_LIST* list = nullptr;
  int32_t baseline = 0;
  box_capture boxes;
};

using V = std::vector<intptr_t>;

TEST_F(ListAndString, EndsOfTheList) {
  EXPECT_EQ(pk_list_pop_front(list), nullptr);
  EXPECT_EQ(pk_list_pop_back(list), nullptr);
  EXPECT_EQ(pk_list_first(list), nullptr);
  EXPECT_EQ(pk_list_last(list), nullptr);
  EXPECT_EQ(contents(), V{});

  pk_list_push_front(list, item(1));
  EXPECT_EQ(pk_list_first(list), item(1));
  EXPECT_EQ(pk_list_last(list), item(1));
  EXPECT_EQ(pk_list_pop_back(list), item(1));
  EXPECT_EQ(contents(), V{});

  fill({2, 3});
  pk_list_push_front(list, item(1));
  pk_list_append(list, item(4));
  EXPECT_EQ(contents(), (V{1, 2, 3, 4}));
  EXPECT_EQ(pk_list_pop_front(list), item(1));
  EXPECT_EQ(pk_list_pop_back(list), item(4));
  EXPECT_EQ(pk_list_last(list), item(3));
  pk_list_append(list, item(5));  // the tail follows the pops
  EXPECT_EQ(contents(), (V{2, 3, 5}));
}

TEST_F(ListAndString, RemoveTakesTheFirstMatchOnly) {
  fill({1, 2, 1, 3});
  EXPECT_EQ(pk_list_remove(list, item(1)), 1);
  EXPECT_EQ(contents(), (V{2, 1, 3}));
  EXPECT_EQ(pk_list_remove(list, item(3)), 1);
  pk_list_append(list, item(4));
  EXPECT_EQ(contents(), (V{2, 1, 4}));
  EXPECT_EQ(pk_list_remove(list, item(9)), 0);
  EXPECT_EQ(pk_error_module, 1);
  EXPECT_EQ(pk_error_code, PK_LIST_MSG_REMOVE);
}

TEST_F(ListAndString, RemovingDuringAWalkContinuesWithTheNext) {
  fill({1, 2, 3, 4});
  std::vector<intptr_t> seen;
  for (pk_list_rewind(list); pk_list_has_next(list);) {
    void* data = pk_list_next(list);
    seen.push_back(reinterpret_cast<intptr_t>(data));
    if (data == item(2)) pk_list_remove(list, item(3));  // the node under the cursor
  }
  EXPECT_EQ(seen, (V{1, 2, 4}));
  pk_list_rewind(list);
  pk_list_next(list);
  pk_list_pop_back(list);
  pk_list_pop_back(list);
  EXPECT_EQ(pk_list_has_next(list), 0);
}

TEST_F(ListAndString, NullListReportsEverywhere) {
  PK_LIST* none = nullptr;
  int32_t results = 0;
  auto reported = [&] {
    EXPECT_EQ(pk_error_code, PK_LIST_MSG_NULL_LIST);
    pk_error_code = -1;
  };
  results |= pk_list_append(none, item(1)) != nullptr; reported();
  results |= pk_list_push_front(none, item(1)) != nullptr; reported();
  results |= pk_list_pop_front(none) != nullptr; reported();
  results |= pk_list_pop_back(none) != nullptr; reported();
  results |= pk_list_remove(none, item(1)); reported();
  results |= pk_list_first(none) != nullptr; reported();
  results |= pk_list_last(none) != nullptr; reported();
  results |= pk_list_clear(none); reported();
  results |= pk_list_set_owner(none, 1); reported();
  results |= pk_list_check(none); reported();
  results |= pk_list_rewind(none) != nullptr; reported();
  results |= pk_list_has_next(none); reported();
  results |= pk_list_next(none) != nullptr; reported();
  results |= pk_list_copy(none, list); reported();
  results |= pk_list_reverse(none); reported();
  results |= pk_list_destroy(none); reported();
  EXPECT_EQ(pk_list_count(none), -1);
  EXPECT_EQ(results, 0);
}

TEST_F(ListAndString, OwnedDataIsFreedByClearOnly) {
  const int32_t before = pk_mem_get_used();
  void* a = pk_mem_malloc(100);
  void* b = pk_mem_malloc(50);
  pk_list_append(list, a);
  pk_list_append(list, b);
  pk_list_set_owner(list, 0);
  pk_list_clear(list);
  EXPECT_EQ(pk_mem_get_name(a), nullptr);  // still a live block
  pk_list_append(list, a);
  pk_list_append(list, nullptr);
  pk_list_append(list, b);
  pk_list_set_owner(list, 1);
  pk_list_reverse(list);  // drops the null entry and keeps ownership
  EXPECT_EQ(contents(), (V{reinterpret_cast<intptr_t>(b), reinterpret_cast<intptr_t>(a)}));
  pk_list_clear(list);
  EXPECT_EQ(pk_mem_get_used(), before);
  EXPECT_EQ(contents(), V{});
}

TEST_F(ListAndString, ReverseAndCopy) {
  fill({1, 2, 3});
  pk_list_reverse(list);
  EXPECT_EQ(contents(), (V{3, 2, 1}));
  pk_list_append(list, item(0));
  EXPECT_EQ(pk_list_last(list), item(0));

  PK_LIST* other = nullptr;
  ASSERT_EQ(pk_list_create(&other), 1);
  pk_list_append(other, item(9));
  EXPECT_EQ(pk_list_copy(list, other), 1);
  std::swap(list, other);
  EXPECT_EQ(contents(), (V{3, 2, 1, 0}));
  std::swap(list, other);
  EXPECT_EQ(pk_list_live_count(), 2);
  pk_list_destroy(other);
  EXPECT_EQ(pk_list_live_count(), 1);
}

// ---- strings ----

TEST_F(ListAndString, CreateTable) {
  struct {
    const char* source;
    uint16_t length;
    int result;
    const char* text;  // null: no text made
  } rows[] = {{"hello", 0, 1, "hello"}, {"hello", 3, 1, "hel"}, {"hi", 6, 1, "hi"},
              {nullptr, 4, 1, ""},      {nullptr, 0, 0, nullptr}, {"", 0, 1, ""}};
  for (const auto& row : rows) {
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(pk_str_create(&text, row.source, row.length), row.result);
    if (!row.text) {
      EXPECT_EQ(text, nullptr);
      continue;
    }
    EXPECT_STREQ(text, row.text);
    EXPECT_EQ(pk_str_destroy(text), 1);
  }
  EXPECT_EQ(pk_str_destroy(nullptr), 0);
  EXPECT_EQ(pk_error_code, PK_STR_MSG_DESTROY_NULL);
}

TEST_F(ListAndString, TrimTable) {
  struct {
    const char* in;
    const char* out;
  } rows[] = {{"  ab  ", "ab"}, {"   ", ""}, {"\tab ", "\tab"}, {"a", "a"}, {"", ""}, {" a b ", "a b"}};
  for (const auto& row : rows) {
    char buffer[16];
    std::strcpy(buffer, row.in);
    EXPECT_STREQ(pk_str_trim(buffer), row.out) << '"' << row.in << '"';
  }
}

TEST_F(ListAndString, SplitTable) {
  struct {
    const char* text;
    char delimiter;
    int size;
    const char* piece;
    const char* rest;
  } rows[] = {{"a,b,c", ',', 8, "a", "b,c"}, {"abc", ',', 8, "abc", ""}, {",x", ',', 8, "", "x"},
              {"abcdef", ',', 3, "abc", "def"}, {"abc,d", ',', 3, "abc", ",d"}, {"abc", ',', 3, "abc", ""}};
  for (const auto& row : rows) {
    char text[16], piece[16];
    std::strcpy(text, row.text);
    std::memset(piece, 'z', sizeof piece);
    piece[row.size] = 0;  // the caller's terminator past a full piece
    EXPECT_EQ(pk_str_split(text, row.delimiter, piece, row.size), piece);
    EXPECT_STREQ(piece, row.piece) << row.text;
    EXPECT_STREQ(text, row.rest) << row.text;
  }
  char empty[1] = "", piece[4];
  EXPECT_EQ(pk_str_split(empty, ',', piece, 3), nullptr);
  char text[] = "a,b";
  struct {
    char* text;
    char delimiter;
    char* dst;
    int size;
  } refused[] = {{text, 0, piece, 3}, {nullptr, ',', piece, 3}, {text, ',', nullptr, 3}, {text, ',', piece, 0}};
  for (const auto& row : refused) {
    pk_error_code = -1;
    EXPECT_EQ(pk_str_split(row.text, row.delimiter, row.dst, row.size), nullptr);
    EXPECT_EQ(pk_error_code, PK_STR_MSG_NULL);
  }
  EXPECT_STREQ(text, "a,b");
}

TEST_F(ListAndString, CompareAndCase) {
  struct {
    const char* a;
    const char* b;
    int result;
  } rows[] = {{"abc", "abc", 0}, {"abc", "abd", -1}, {"b", "abc", 1}, {"ab", "abc", -1},
              {"\x80", "\x7f", 1}, {"", "", 0}, {"abcdef", "abcdeZ", 1}};
  for (const auto& row : rows) EXPECT_EQ(pk_str_compare(row.a, row.b), row.result) << row.a << " " << row.b;
  char text[] = "Ab\xe9z";
  EXPECT_STREQ(pk_str_upper(text), "AB\xe9Z");
  EXPECT_STREQ(pk_str_lower(text), "ab\xe9z");
  EXPECT_EQ(pk_str_upper(nullptr), nullptr);
  EXPECT_EQ(pk_error_code, PK_STR_MSG_NULL);
  char path[] = "a/b/c";
  EXPECT_EQ(pk_str_replace_char(path, '/', '\\'), 5);
  EXPECT_STREQ(path, "a\\b\\c");
}

TEST_F(ListAndString, CheckedCopiesMeasureTheCurrentText) {
  char three[8] = "xyz", two[8] = "xy";
  EXPECT_EQ(pk_str_copy_checked(three, "abc"), three);
  EXPECT_STREQ(three, "abc");
  pk_error_code = -1;
  EXPECT_EQ(pk_str_copy_checked(two, "abc"), nullptr);
  EXPECT_EQ(pk_error_code, PK_STR_MSG_TOO_BIG);
  EXPECT_STREQ(two, "xy");
  EXPECT_EQ(pk_str_cat_checked(two, ""), two);
  EXPECT_EQ(pk_str_cat_checked(two, "a"), nullptr);
  EXPECT_STREQ(two, "xy");
}

TEST_F(ListAndString, NumbersToTextAndBack) {
  char buffer[32];
  EXPECT_STREQ(pk_str_from_short(buffer, sizeof buffer, -32768), "-32768");
  EXPECT_STREQ(pk_str_from_ushort(buffer, sizeof buffer, 65535), "65535");
  EXPECT_STREQ(pk_str_from_int(buffer, sizeof buffer, -7), "-7");
  EXPECT_STREQ(pk_str_from_uint(buffer, sizeof buffer, 4000000000u), "4000000000");
  EXPECT_STREQ(pk_str_from_int64(buffer, sizeof buffer, -9000000000ll), "-9000000000");
  EXPECT_STREQ(pk_str_from_uint64(buffer, sizeof buffer, 18000000000000000000ull), "18000000000000000000");
  EXPECT_STREQ(pk_str_from_double(buffer, sizeof buffer, 1.5), "1.500000");
  EXPECT_STREQ(pk_str_from_float(buffer, sizeof buffer, 0.25f), "0.250000");
  EXPECT_STREQ(pk_str_from_char(buffer, sizeof buffer, 'q'), "q");
  EXPECT_STREQ(pk_str_from_byte(buffer, sizeof buffer, 0x141), "A");
  char small[4];
  EXPECT_STREQ(pk_str_from_double(small, sizeof small, 1e300), "100");  // cut to fit
  EXPECT_EQ(pk_str_to_int(" 42x"), 42);
  EXPECT_EQ(pk_str_to_long("-123456"), -123456L);
  EXPECT_FLOAT_EQ(pk_str_to_float("2.5"), 2.5f);
  EXPECT_DOUBLE_EQ(pk_str_to_double("1e3"), 1000.0);
}

}  // namespace
