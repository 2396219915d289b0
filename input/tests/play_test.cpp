// Players: control bytes from bound keys, mouse and joystick controls under
// the five configurations.
#include <cstring>
#include <functional>

#include "input/pk_play.h"
#include "input/tests/inp_test_support.h"
#include "platform/win_user.h"

namespace {

class PlayTest : public InputTest {
 protected:
  std::vector<Stick> joysticks() const override { return {{4, 16}, {2, 4}}; }

  void SetUp() override {
    InputTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(pk_play_init(&play_init), 1);
    pk_play_get_control_type(-1);  // a report names the module's id
    player_module = pk_error_module;
    ASSERT_EQ(pk_play_register(&p0), 1);
  }
  void TearDown() override {
    pk_play_deinit();
    InputTest::TearDown();
  }
  void frame() override {
    pk_inp_update();
    pk_play_update();
  }
  void expect_error(int code) {
    EXPECT_EQ(pk_error_module, player_module);
    EXPECT_EQ(pk_error_code, code);
  }
  // Every slot of every configuration unbound (which enables all five).
  void unbind_all(PK_PLAYER_INPUT* record) {
    for (int configuration = 1; configuration <= 5; ++configuration)
      for (int16_t unbind : {-2, -3, -4}) {
        int16_t table[10];
        for (int16_t& code : table) code = unbind;
        ASSERT_EQ(pk_play_setup_table(record, table, configuration), 1);
      }
  }
  std::vector<int> controls(const PK_PLAYER_INPUT& record) const {
    return std::vector<int>(record.control, record.control + 10);
  }

  PK_PLAYER_INIT play_init{0};
  int player_module = -1;
  PK_PLAYER_INPUT p0;
};

// One way of holding a control and letting it go, with the byte it gives.
struct Input {
  const char* name;
  int code;
  int held;
  std::function<void(PlayTest*, bool)> drive;
};

std::vector<Input> inputs() {
  auto key = [](const char* k) { return [k](PlayTest*, bool down) { pf_inject_key(k, down); }; };
  auto move = [](int dx, int dy) {
    return [dx, dy](PlayTest*, bool down) {
      if (down) pf_inject_mouse_move(dx, dy);  // per-frame bytes: no movement lets go
    };
  };
  auto button = [](int b) { return [b](PlayTest*, bool down) { pf_inject_mouse_button(b, down); }; };
  auto axis = [](int a, int raw) {
    return [a, raw](PlayTest* t, bool down) { pf_inject_joystick_axis(t->handles[0], a, down ? raw : 0); };
  };
  auto stick_button = [](int b) {
    return [b](PlayTest* t, bool down) { pf_inject_joystick_button(t->handles[0], b, down); };
  };
  return {
      {"key Up", DIK_UP, 0x80, key("Up")},
      {"key B", DIK_B, 0x80, key("B")},
      {"mouse up", 400, 50, move(0, -50)},
      {"mouse right", 403, 60, move(60, 0)},
      {"mouse button 0", 408, 0x80, button(0)},
      {"mouse button 1", 409, 0x80, button(1)},
      {"joystick up", 500, 128, axis(1, -32768)},
      {"joystick Z+", 505, 64, axis(2, 24576)},
      {"joystick Rz-", 506, 128, axis(3, -32768)},
      {"joystick button 5", 513, 0x80, stick_button(5)},
  };
}

TEST_F(PlayTest, EachControlResolvesUnderEachConfiguration) {
  const std::vector<Input> in = inputs();
  const int n = static_cast<int>(in.size());
  for (int configuration = 1; configuration <= 5; ++configuration) {
    unbind_all(&p0);
    // Control c of this configuration reads input (c + configuration) % n;
    // every other configuration gives 0.
    int16_t table[10];
    for (int c = 0; c < 10; ++c) table[c] = static_cast<int16_t>(in[(c + configuration) % n].code);
    ASSERT_EQ(pk_play_setup_table(&p0, table, configuration), 1);
    for (int c = 0; c < 10; ++c) {
      const Input& input = in[(c + configuration) % n];
      SCOPED_TRACE(testing::Message() << "configuration " << configuration << " control " << c << " "
                                      << input.name);
      std::vector<int> expected(10, 0);
      expected[c] = input.held;
      input.drive(this, true);
      frame();
      EXPECT_EQ(controls(p0), expected);
      input.drive(this, false);
      frame();
      EXPECT_EQ(controls(p0), std::vector<int>(10, 0));
      EXPECT_EQ(pk_inp_released(input.code), 1);
    }
  }
}

TEST_F(PlayTest, DefaultBindingsOfTheFirstPlayer) {
  const struct {
    const char* name;
    int control;
    int held;
    std::function<void(PlayTest*, bool)> drive;
  } cases[] = {
      {"Up", 0, 0x80, [](PlayTest*, bool d) { pf_inject_key("Up", d); }},
      {"Down", 1, 0x80, [](PlayTest*, bool d) { pf_inject_key("Down", d); }},
      {"Left", 2, 0x80, [](PlayTest*, bool d) { pf_inject_key("Left", d); }},
      {"Right", 3, 0x80, [](PlayTest*, bool d) { pf_inject_key("Right", d); }},
      {"I", 4, 0x80, [](PlayTest*, bool d) { pf_inject_key("I", d); }},
      {"O", 5, 0x80, [](PlayTest*, bool d) { pf_inject_key("O", d); }},
      {"Space", 6, 0x80, [](PlayTest*, bool d) { pf_inject_key("Space", d); }},
      {"Escape", 9, 0x80, [](PlayTest*, bool d) { pf_inject_key("Escape", d); }},
      {"mouse down", 1, 30, [](PlayTest*, bool d) { if (d) pf_inject_mouse_move(0, 30); }},
      {"mouse left", 2, 30, [](PlayTest*, bool d) { if (d) pf_inject_mouse_move(-30, 0); }},
      {"left button", 6, 0x80, [](PlayTest*, bool d) { pf_inject_mouse_button(0, d); }},
      {"right button", 7, 0x80, [](PlayTest*, bool d) { pf_inject_mouse_button(1, d); }},
      {"stick right", 3, 128, [](PlayTest* t, bool d) { pf_inject_joystick_axis(t->handles[0], 0, d ? 32767 : 0); }},
      {"stick Z-", 4, 128, [](PlayTest* t, bool d) { pf_inject_joystick_axis(t->handles[0], 2, d ? -32768 : 0); }},
      {"stick button 0", 6, 0x80, [](PlayTest* t, bool d) { pf_inject_joystick_button(t->handles[0], 0, d); }},
      {"stick button 1", 7, 0x80, [](PlayTest* t, bool d) { pf_inject_joystick_button(t->handles[0], 1, d); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> expected(10, 0);
    expected[c.control] = c.held;
    c.drive(this, true);
    frame();
    EXPECT_EQ(controls(p0), expected);
    c.drive(this, false);
    frame();
    EXPECT_EQ(controls(p0), std::vector<int>(10, 0));
  }
  // Enter drives controls 7 and 8.
  pf_inject_key("Return", true);
  frame();
  EXPECT_EQ(controls(p0), std::vector<int>({0, 0, 0, 0, 0, 0, 0, 0x80, 0x80, 0}));
  pf_inject_key("Return", false);
}

TEST_F(PlayTest, AKeyAndAStickDirectionCombineByOr) {
  pf_inject_key("Up", true);
  pf_inject_joystick_axis(handles[0], 1, -24064);  // 60
  frame();
  EXPECT_EQ(p0.control[0], 0xBC);
  EXPECT_EQ(p0.joystick[0], 60);  // the record's copy of the joystick row
  pf_inject_key("Up", false);
  pf_inject_joystick_axis(handles[0], 1, 0);
}

TEST_F(PlayTest, LaterConfigurationOnlyWhenTheEarlierGiveZero) {
  pf_inject_key("B", true);
  frame();
  EXPECT_EQ(p0.control[0], 0);  // configuration 2 is not enabled yet
  ASSERT_EQ(pk_play_setup(&p0, 2, DIK_B, -1, -1, -1, -1, -1, -1, -1, -1, -1), 1);
  frame();
  EXPECT_EQ(p0.control[0], 0x80);
  pf_inject_joystick_axis(handles[0], 1, -24064);  // configuration 1 gives 60 now
  frame();
  EXPECT_EQ(p0.control[0], 60);
  pf_inject_joystick_axis(handles[0], 1, 0);
  pf_inject_key("B", false);
}

TEST_F(PlayTest, SetupReplacesOnlyTheBindingOfTheCodesDevice) {
  ASSERT_EQ(pk_play_setup(&p0, 1, 401, -1, -1, -1, -1, -1, -1, -1, -1, -1), 1);
  pf_inject_mouse_move(0, -40);  // the old mouse binding (up)
  frame();
  EXPECT_EQ(p0.control[0], 0);
  pf_inject_mouse_move(0, 40);
  frame();
  EXPECT_EQ(p0.control[0], 40);
  pf_inject_key("Up", true);
  frame();
  EXPECT_EQ(p0.control[0], 0x80);
  pf_inject_key("Up", false);
}

TEST_F(PlayTest, RefusedSetupsChangeNothing) {
  const struct {
    int configuration;
    int code0, code1;
    int error;
  } cases[] = {
      {6, DIK_B, -1, 4}, {0, DIK_B, -1, 4}, {1, DIK_B, 256, 2}, {1, DIK_B, 440, 2},
      {1, DIK_B, 540, 2}, {1, DIK_B, -5, 2}, {1, DIK_B, 300, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.configuration << " " << c.code1);
    EXPECT_EQ(pk_play_setup(&p0, c.configuration, c.code0, c.code1, -1, -1, -1, -1, -1, -1, -1, -1), 0);
    expect_error(c.error);
  }
  const int16_t table[10] = {DIK_B, 440, -1, -1, -1, -1, -1, -1, -1, -1};
  EXPECT_EQ(pk_play_setup_table(&p0, table, 1), 0);
  expect_error(2);

  PK_PLAYER_INPUT stranger;
  EXPECT_EQ(pk_play_setup(&stranger, 1, DIK_B, -1, -1, -1, -1, -1, -1, -1, -1, -1), 0);
  expect_error(1);
  EXPECT_EQ(pk_play_setup(nullptr, 1, DIK_B, -1, -1, -1, -1, -1, -1, -1, -1, -1), 0);
  expect_error(0);

  pf_inject_key("B", true);
  frame();
  EXPECT_EQ(controls(p0), std::vector<int>(10, 0));
  pf_inject_key("B", false);
  pf_inject_key("Up", true);
  frame();
  EXPECT_EQ(p0.control[0], 0x80);
  pf_inject_key("Up", false);
}

TEST_F(PlayTest, TableCodesUnbindOneDevice) {
  const int16_t no_mouse_fire[10] = {-1, -1, -1, -1, -1, -1, -3, -1, -1, -1};
  ASSERT_EQ(pk_play_setup_table(&p0, no_mouse_fire, 1), 1);
  pf_inject_mouse_button(0, true);
  frame();
  EXPECT_EQ(p0.control[6], 0);
  pf_inject_mouse_button(0, false);
  pf_inject_key("Space", true);
  frame();
  EXPECT_EQ(p0.control[6], 0x80);
  pf_inject_key("Space", false);

  const int16_t no_keys[10] = {-2, -2, -2, -2, -2, -2, -2, -2, -2, -2};
  ASSERT_EQ(pk_play_setup_table(&p0, no_keys, 1), 1);
  pf_inject_key("Escape", true);
  frame();
  EXPECT_EQ(p0.control[9], 0x80);  // Escape is also in the mouse and joystick slots
  pf_inject_key("Escape", false);
  const int16_t no_stick[10] = {-4, -4, -4, -4, -4, -4, -4, -4, -4, -4};
  const int16_t no_mouse[10] = {-3, -3, -3, -3, -3, -3, -3, -3, -3, -3};
  ASSERT_EQ(pk_play_setup_table(&p0, no_stick, 1), 1);
  ASSERT_EQ(pk_play_setup_table(&p0, no_mouse, 1), 1);
  pf_inject_key("Escape", true);
  pf_inject_joystick_button(handles[0], 0, true);
  frame();
  EXPECT_EQ(controls(p0), std::vector<int>(10, 0));
  pf_inject_key("Escape", false);
  pf_inject_joystick_button(handles[0], 0, false);
}

TEST_F(PlayTest, LosingTheWindowReleasesEveryControl) {
  pf_inject_key("Up", true);
  pf_inject_mouse_button(1, true);
  pf_inject_joystick_button(handles[0], 0, true);
  pf_inject_joystick_axis(handles[0], 0, -32768);
  frame();
  ASSERT_EQ(controls(p0), std::vector<int>({0x80, 0, 128, 0, 0, 0, 0x80, 0x80, 0, 0}));
  pf_inject_focus(false);
  pk_inp_wnd_proc(nullptr, WM_ACTIVATE, WA_INACTIVE, 0);
  frame();
  EXPECT_EQ(controls(p0), std::vector<int>(10, 0));
  EXPECT_EQ(std::vector<int>(p0.joystick, p0.joystick + 40), std::vector<int>(40, 0));
  pf_inject_focus(true);
  pk_inp_wnd_proc(nullptr, WM_ACTIVATE, WA_ACTIVE, 0);
  pf_inject_key("Up", false);
  pf_inject_mouse_button(1, false);
  pf_inject_joystick_button(handles[0], 0, false);
  pf_inject_joystick_axis(handles[0], 0, 0);
}

TEST_F(PlayTest, OtherPlayersHaveNoMouseAndReadTheirOwnJoystick) {
  PK_PLAYER_INPUT p1;
  ASSERT_EQ(pk_play_register(&p1), 1);
  pf_inject_mouse_move(0, -50);
  pf_inject_joystick_button(handles[1], 0, true);
  frame();
  EXPECT_EQ(p0.control[0], 50);
  EXPECT_EQ(p1.control[0], 0);
  EXPECT_EQ(p0.control[6], 0);
  EXPECT_EQ(p1.control[6], 0x80);
  EXPECT_EQ(p1.joystick[8], 0x80);
  EXPECT_EQ(p0.joystick[8], 0);
  pf_inject_joystick_button(handles[1], 0, false);
  pf_inject_key("Space", true);  // keys are shared
  frame();
  EXPECT_EQ(p0.control[6], 0x80);
  EXPECT_EQ(p1.control[6], 0x80);
  pf_inject_key("Space", false);
}

TEST_F(PlayTest, PlayersPastTheJoystickTableReadNoJoystick) {
  std::vector<PK_PLAYER_INPUT> more(17);  // players 1 to 17
  for (PK_PLAYER_INPUT& r : more) ASSERT_EQ(pk_play_register(&r), 1);
  for (int n = 0; n < 16; ++n)
    for (int code = 500; code < 540; ++code) *pk_inp_state_address(n, code) = 0x80;
  pk_play_update();
  EXPECT_EQ(more[14].control[0], 0x80);  // player 15 reads joystick 15
  for (int i : {15, 16}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(more[i].control[0], 0);
    EXPECT_EQ(more[i].control[6], 0);
    EXPECT_EQ(std::vector<int>(more[i].joystick, more[i].joystick + 40), std::vector<int>(40, 0));
  }
  ASSERT_NE(pk_play_get_control(500, 16), nullptr);
  EXPECT_EQ(*pk_play_get_control(500, 16), 0);
  pf_inject_key("Space", true);
  frame();
  EXPECT_EQ(more[16].control[6], 0x80);
  pf_inject_key("Space", false);
}

TEST_F(PlayTest, SwappedMouseButtonsSwapTheFireBindings) {
  pk_play_deinit();
  pf_inject_mouse_swap(true);
  pk_inp_check_mouse_swap();
  ASSERT_EQ(pk_play_init(&play_init), 1);
  PK_PLAYER_INPUT swapped;
  ASSERT_EQ(pk_play_register(&swapped), 1);
  pf_inject_mouse_button(1, true);
  frame();
  EXPECT_EQ(swapped.control[6], 0x80);
  EXPECT_EQ(swapped.control[7], 0);
  pf_inject_mouse_button(1, false);
  pf_inject_mouse_button(0, true);
  frame();
  EXPECT_EQ(swapped.control[6], 0);
  EXPECT_EQ(swapped.control[7], 0x80);
  pf_inject_mouse_button(0, false);
}

TEST_F(PlayTest, RegisterZeroesAndRemoveFreesEveryPlayerOfTheRecord) {
  PK_PLAYER_INPUT twice;
  std::memset(&twice, 0x5A, sizeof twice);
  ASSERT_EQ(pk_play_register(&twice), 1);
  EXPECT_EQ(twice.caller_head[0], 0);
  EXPECT_EQ(twice.caller_tail[429], 0);
  ASSERT_EQ(pk_play_register(&twice), 1);
  EXPECT_EQ(pk_play_remove(&twice), 1);
  EXPECT_EQ(pk_play_remove(&twice), 0);
  expect_error(1);
  EXPECT_EQ(pk_play_remove(nullptr), 0);
  expect_error(0);
  EXPECT_EQ(pk_play_register(nullptr), 0);
  expect_error(0);

  // Numbers are not reused: a new record after the removal is not player 0.
  PK_PLAYER_INPUT later;
  ASSERT_EQ(pk_play_register(&later), 1);
  pf_inject_mouse_move(0, -50);
  frame();
  EXPECT_EQ(later.control[0], 0);
  EXPECT_EQ(p0.control[0], 50);

  twice.control[6] = 0x33;
  pf_inject_key("Space", true);
  frame();
  EXPECT_EQ(twice.control[6], 0x33);  // no longer written
  EXPECT_EQ(p0.control[6], 0x80);
  pf_inject_key("Space", false);
}

TEST_F(PlayTest, ControlAddressesAndTypes) {
  const struct {
    int code, type;
    bool valid;
  } cases[] = {
      {0, 0, true},     {255, 0, true},   {256, 0, false}, {399, 0, false}, {400, 400, true},
      {439, 400, true}, {440, 0, false},  {500, 500, true}, {539, 500, true}, {540, 0, false},
      {-1, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    pk_error_code = -1;
    EXPECT_EQ(pk_play_get_control_type(c.code), c.type);
    EXPECT_EQ(pk_error_code, c.valid ? -1 : 2);
    EXPECT_EQ(pk_play_get_control(c.code, 0) != nullptr, c.valid);
  }
  // Keyboard and mouse bytes are shared; joystick bytes are the player's row.
  EXPECT_EQ(pk_play_get_control(DIK_B, 0), pk_play_get_control(DIK_B, 3));
  EXPECT_EQ(pk_play_get_control(408, 0), pk_play_get_control(408, 3));
  EXPECT_NE(pk_play_get_control(508, 0), pk_play_get_control(508, 3));
  pk_inp_set_state(508, 0x80);  // joystick 0
  EXPECT_EQ(*pk_play_get_control(508, 0), 0x80);
  EXPECT_EQ(*pk_play_get_control(508, 1), 0);
}

TEST(PlayLifecycle, NullStartRecordAndUpdateWithoutPlayers) {
  EXPECT_EQ(pk_play_init(nullptr), 0);
  pk_play_update();
  pk_play_deinit();
}

}  // namespace
