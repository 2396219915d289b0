// The language list, the settings file's language, the localised menu with
// its Language submenu and the language-change callback.
#include "display/tests/dsp_init_fixture.h"

namespace {

struct Expect {
  const char* name;  // null: the position is empty
  const char* abbreviation;
  int number;
  int characters;
};

std::string list_file(const std::string& head, int positions, const std::string& sections) {
  std::string text = "[Languages]\n" + head;
  for (int n = 1; n <= positions; ++n) {
    char line[64];
    std::snprintf(line, sizeof(line), "Included_%02d=1\nLanguage_%02d=L%d\n", n, n, n);
    text += line;
  }
  return text + sections;
}

std::string section(int n, const std::string& body) {
  return "[L" + std::to_string(n) + "]\n" + body;
}

std::string full_section(int n) {
  return section(n, "Name=Lang" + std::to_string(n) + "\nAbbreviation=A" + std::to_string(n) +
                        "\nFullscreen=F\nWindow=W\nNumber=" + std::to_string(n * 10) +
                        "\nCharacters=2\n");
}

}  // namespace

TEST_F(DspTest, LanguageListFiles) {
  struct Row {
    const char* what;
    std::string file;
    bool list;
    int count, current, multi;
    std::vector<Expect> languages;
    std::vector<std::string> boxes;
  };
  const Row rows[] = {
      {"two languages, the second by default",
       list_file("NumLanguages=2\nDefault=2\nMultiLanguages=1\n", 2, full_section(1) + full_section(2)),
       true, 2, 1, 1, {{"Lang1", "A1", 10, 2}, {"Lang2", "A2", 20, 2}}, {}},
      {"NbLanguages stands in for NumLanguages",
       list_file("NbLanguages=1\n", 1, full_section(1)), true, 1, 0, 0, {{"Lang1", "A1", 10, 2}}, {}},
      {"a section without Name keeps the section name and reads nothing else",
       list_file("NumLanguages=1\n", 1, section(1, "Abbreviation=XX\nNumber=5\n")), true, 1, 0, 0,
       {{"L1", nullptr, 0, 0}}, {}},
      {"Characters missing is 1, Number missing is 0",
       list_file("NumLanguages=1\n", 1, section(1, "Name=Only\n")), true, 1, 0, 0,
       {{"Only", nullptr, 0, 1}}, {}},
      {"a default past the list takes the first included language",
       "[Languages]\nNumLanguages=3\nDefault=7\nIncluded_02=1\nLanguage_02=L2\nIncluded_03=1\n"
       "Language_03=L3\n" + full_section(2) + full_section(3),
       true, 3, 1, 0, {{nullptr, nullptr, 0, 0}, {"Lang2", "A2", 20, 2}, {"Lang3", "A3", 30, 2}}, {}},
      {"no default and the first position left out: the first included one",
       "[Languages]\nNumLanguages=2\nIncluded_02=1\nLanguage_02=L2\n" + full_section(2), true, 2, 1, 0,
       {{nullptr, nullptr, 0, 0}, {"Lang2", "A2", 20, 2}}, {}},
      {"an included position without a section name",
       "[Languages]\nNumLanguages=2\nIncluded_01=1\nLanguage_01=L1\nIncluded_02=1\n" + full_section(1),
       true, 2, 0, 0, {{"Lang1", "A1", 10, 2}, {nullptr, nullptr, 0, 0}},
       {"Sorry, I can't find language Language_02 in lang.txt"}},
      {"no count", "[Languages]\nDefault=1\n", false, 0, 0, 0, {}, {}},
      {"a negative count", list_file("NumLanguages=-5\n", 0, ""), false, 0, 0, 0, {}, {}},
      {"a count past what the keys can name", list_file("NumLanguages=100000\n", 0, ""), false, 0, 0,
       0, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    dsp_boxes().clear();
    put("lang.txt", row.file);
    PK_LANGUAGES* list = pk_dsp_language_load("lang.txt");
    EXPECT_EQ(dsp_boxes(), row.boxes);
    if (!row.list) {
      EXPECT_EQ(list, nullptr);
      continue;
    }
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, row.count);
    EXPECT_EQ(list->current, row.current);
    EXPECT_EQ(list->multi_language, row.multi);
    for (int n = 0; n < row.count; ++n) {
      SCOPED_TRACE(n);
      const Expect& e = row.languages[n];
      PK_LANGUAGE* got = list->languages[n];
      if (!e.name) {
        EXPECT_EQ(got, nullptr);
        continue;
      }
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got->name, e.name);
      if (e.abbreviation) {
        EXPECT_STREQ(got->abbreviation, e.abbreviation);
      } else {
        EXPECT_EQ(got->abbreviation, nullptr);
      }
      EXPECT_EQ(got->number, e.number);
      EXPECT_EQ(got->characters, e.characters);
    }
    EXPECT_EQ(pk_dsp_language_free(list), 1);
  }
  EXPECT_EQ(pk_dsp_language_load("missing.txt"), nullptr);
  EXPECT_EQ(pk_dsp_language_load(nullptr), nullptr);
  EXPECT_EQ(pk_dsp_language_free(nullptr), 0);
}

TEST_F(DspTest, TheSettingsFileLanguageNeedsAMultiLanguageList) {
  put_settings("[Application]\nLanguage=20\n");
  for (int multi : {0, 1}) {
    SCOPED_TRACE(multi);
    put("lang.txt", list_file("NumLanguages=2\nMultiLanguages=" + std::to_string(multi) + "\n", 2,
                              full_section(1) + full_section(2)));
    PK_LANGUAGES* list = pk_dsp_language_load("lang.txt");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->current, multi ? 1 : 0);
    // Saved only with the multi-language flag.
    EXPECT_EQ(pk_dsp_language_select(list, 10), 1);
    pk_dsp_language_save(list);
    EXPECT_NE(read_settings().find(multi ? "Language=10" : "Language=20"), std::string::npos);
    EXPECT_EQ(pk_dsp_language_select(list, 99), 0);
    EXPECT_EQ(list->current, 0);
    pk_dsp_language_free(list);
    put_settings("[Application]\nLanguage=20\n");
  }
  EXPECT_EQ(pk_dsp_language_select(nullptr, 10), 0);
}

// ---------------------------------------------------------------------------

namespace {

// A bar with the Language submenu at position 0 of its first menu, in English
// and French only.
const PF_MENU_TEMPLATE_ITEM k_menu[] = {
    {MF_POPUP, 0, "&Game"},
    {MF_POPUP, 0, "&Language"},
    {MF_END, 0, "placeholder"},
    {MF_END, 40005, "E&xit"},
    {MF_POPUP | MF_END, 0, "&Help"},
    {MF_END, 41002, "&About"},
};
const PF_RESOURCE k_resources[] = {
    {RT_MENU, "\"LANGMENU\"", MAKELANGID(9, 1), k_menu, sizeof(k_menu)},
    {RT_MENU, "\"LANGMENU\"", MAKELANGID(12, 1), k_menu, sizeof(k_menu)},
};

int g_callbacks = 0;
void count_callback() { ++g_callbacks; }

LRESULT test_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return pk_dsp_wnd_proc(window, message, wparam, lparam);
}

struct Item {
  UINT id;
  bool checked;
  std::string text;
  bool operator==(const Item&) const = default;
};

}  // namespace

class DspMenu : public DspTest {
 protected:
  void SetUp() override {
    DspTest::SetUp();
    pf_resources_register(k_resources, sizeof(k_resources) / sizeof(k_resources[0]));
    class_name_ = "DspMenu" + std::to_string(::getpid());
    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = test_proc;
    wc.lpszClassName = class_name_.c_str();
    RegisterClassA(&wc);
    window_ = CreateWindowExA(0, class_name_.c_str(), "Test", WS_CAPTION, 0, 0, 640, 480, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    record_.menu_name = "LANGMENU";
    // No Display menu in this bar.
    record_.display_menu_position = 1;
    record_.window_size_menu_position = 7;
    record_.language_change = count_callback;
    pk_dsp_state.init = &record_;
    pk_dsp_state.main_window = window_;
    pk_dsp_state.language_change = count_callback;
    g_callbacks = 0;
  }
  void TearDown() override {
    if (record_.languages) pk_dsp_language_free(record_.languages);
    DestroyWindow(window_);
    UnregisterClassA(class_name_.c_str(), nullptr);
    DspTest::TearDown();
  }

  // Loads a list of languages numbered as given (0: position left out).
  void load_list(const std::vector<int>& numbers, int current) {
    std::string text = "[Languages]\nNumLanguages=" + std::to_string(numbers.size()) +
                       "\nMultiLanguages=1\n";
    std::string sections;
    for (size_t n = 1; n <= numbers.size(); ++n) {
      if (!numbers[n - 1]) continue;
      char line[64];
      std::snprintf(line, sizeof(line), "Included_%02zu=1\nLanguage_%02zu=L%zu\n", n, n, n);
      text += line;
      sections += section(static_cast<int>(n), "Name=Lang" + std::to_string(n) +
                                                   "\nAbbreviation=A\nFullscreen=F\nWindow=W\nNumber=" +
                                                   std::to_string(numbers[n - 1]) + "\n");
    }
    put("lang.txt", text + sections);
    record_.languages = pk_dsp_language_load("lang.txt");
    ASSERT_NE(record_.languages, nullptr);
    record_.languages->current = current;
  }

  std::vector<Item> language_items() {
    std::vector<Item> items;
    HMENU sub = GetSubMenu(GetSubMenu(GetMenu(window_), 0), 0);
    for (int i = 0; sub && i < GetMenuItemCount(sub); ++i) {
      char text[64] = "";
      GetMenuStringA(sub, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
      items.push_back({GetMenuItemID(sub, i),
                       (GetMenuState(sub, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0,
                       text});
    }
    return items;
  }

  PK_DSP_INIT record_{};
  std::string class_name_;
  HWND window_ = nullptr;
};

TEST_F(DspMenu, TheLanguageSubmenuIsBuiltFromTheList) {
  load_list({1, 2, 0}, 1);
  pk_dsp_language_menu_load(&record_);
  // First build: the template's placeholder stays in front.
  std::vector<Item> first = {{0, false, "placeholder"},
                             {PK_DSP_CMD_LANGUAGE + 0, false, "Lang1"},
                             {PK_DSP_CMD_LANGUAGE + 1, true, "Lang2"}};
  EXPECT_EQ(language_items(), first);
  EXPECT_EQ(g_callbacks, 0);  // the display is not open yet
  // From the second build on the placeholder is gone; the open display hears
  // of every load.
  pk_dsp_state.display_open = 1;
  pk_dsp_language_menu_load(&record_);
  std::vector<Item> second(first.begin() + 1, first.end());
  EXPECT_EQ(language_items(), second);
  EXPECT_EQ(g_callbacks, 1);
  EXPECT_TRUE(dsp_boxes().empty());
}

TEST_F(DspMenu, EqualNumbersAreBothTicked) {
  load_list({7, 7}, 0);
  pk_dsp_language_menu_load(&record_);
  std::vector<Item> items;
  for (const Item& item : language_items()) {
    if (item.id >= PK_DSP_CMD_LANGUAGE) items.push_back(item);
  }
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].checked);
  EXPECT_TRUE(items[1].checked);
}

TEST_F(DspMenu, AMenuMissingInTheLanguageKeepsTheOldOne) {
  load_list({1, 2, 3}, 0);
  pk_dsp_state.display_open = 1;
  pk_dsp_language_menu_load(&record_);
  HMENU before = GetMenu(window_);
  ASSERT_NE(before, nullptr);
  g_callbacks = 0;
  // Position 2 is Spanish: no such menu in this table.
  record_.languages->current = 2;
  pk_dsp_language_menu_load(&record_);
  EXPECT_EQ(dsp_boxes(), std::vector<std::string>{"Menu not found in the resource"});
  EXPECT_EQ(GetMenu(window_), before);
  EXPECT_EQ(g_callbacks, 0);
  // A position past the menu languages falls back to English.
  EXPECT_EQ(pk_dsp_language_menu_id(6), MAKELANGID(17, 1));
  EXPECT_EQ(pk_dsp_language_menu_id(7), MAKELANGID(9, 1));
  EXPECT_EQ(pk_dsp_language_menu_id(-1), MAKELANGID(9, 1));
}

TEST_F(DspMenu, TheLanguageCommandChangesOnlyToAnotherNumber) {
  load_list({1, 2}, 0);
  record_.languages->multi_language = 1;
  pk_dsp_state.display_open = 1;
  pk_dsp_language_menu_load(&record_);
  g_callbacks = 0;
  pk_dsp_wnd_proc(window_, WM_COMMAND, PK_DSP_CMD_LANGUAGE + 0, 0);
  EXPECT_EQ(g_callbacks, 0);
  pk_dsp_wnd_proc(window_, WM_COMMAND, PK_DSP_CMD_LANGUAGE + 1, 0);
  EXPECT_EQ(record_.languages->current, 1);
  EXPECT_EQ(g_callbacks, 1);
  EXPECT_TRUE(language_items().back().checked);
}
