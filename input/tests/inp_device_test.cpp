// Input devices fed by injected keys, mouse, focus and virtual joysticks.
#include <cstring>

#include "input/tests/inp_test_support.h"
#include "platform/win_user.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using KeyTest = InputTest;

TEST_F(KeyTest, HeldKeyShowsEveryFrameAndIsReleasedOnce) {
  ASSERT_TRUE(pf_inject_key("Up", true));
  frame();
  EXPECT_EQ(pk_inp_is_down(DIK_UP), 0x80);
  EXPECT_EQ(pk_inp_released(DIK_UP), 0);
  frame();
  EXPECT_EQ(pk_inp_is_down(DIK_UP), 0x80);
  ASSERT_TRUE(pf_inject_key("Up", false));
  frame();
  EXPECT_EQ(pk_inp_is_down(DIK_UP), 0);
  EXPECT_EQ(pk_inp_released(DIK_UP), 1);
  frame();
  EXPECT_EQ(pk_inp_released(DIK_UP), 0);
}

// The keys the game, the player defaults and the paste check use, by SDL's
// key names: each sets exactly its own scan code.
TEST_F(KeyTest, GameKeysSetTheirExactScanCodes) {
  const struct {
    const char* name;
    int code;
  } keys[] = {
      {"Escape", 1},       {"1", 2},           {"0", 11},          {"Backspace", 14},
      {"Tab", 15},         {"I", 23},          {"O", 24},          {"P", 25},
      {"Return", 28},      {"Left Ctrl", 29},  {"A", 30},          {"L", 38},
      {"Left Shift", 42},  {"V", 47},          {"B", 48},          {"N", 49},
      {"Right Shift", 54}, {"Keypad *", 55},   {"Left Alt", 56},   {"Space", 57},
      {"F1", 59},          {"F2", 60},         {"F3", 61},         {"F4", 62},
      {"F9", 67},          {"F10", 68},        {"Keypad 7", 71},   {"Keypad 8", 72},
      {"Keypad 2", 80},    {"Keypad Enter", 156}, {"Right Ctrl", 157}, {"Right Alt", 184},
      {"Up", 200},         {"Left", 203},      {"Right", 205},     {"Down", 208},
      {"Left GUI", 219},   {"Right GUI", 220},
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(pf_inject_key(k.name, true));
    frame();
    EXPECT_THAT(codes_down(), ElementsAre(k.code));
    ASSERT_TRUE(pf_inject_key(k.name, false));
    frame();
    EXPECT_THAT(codes_down(), IsEmpty());
  }
}

TEST_F(KeyTest, KeyWithoutScanCodeSetsNothing) {
  // F20 has no scan code: it must not land on code 0, the byte every unbound
  // player control reads.
  ASSERT_TRUE(pf_inject_key("F20", true));
  frame();
  EXPECT_THAT(codes_down(), IsEmpty());
  pf_inject_key("F20", false);
}

TEST_F(KeyTest, CodesOutsideTheTablesReadZero) {
  pk_inp_set_state(300, 0x80);
  pk_inp_set_state(460, 0x80);
  pk_inp_set_state(0, 0x80);
  for (int code : {-1, 0, 256, 300, 399, 440, 460, 499, 540, 1000}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(pk_inp_is_down(code), 0);
    EXPECT_EQ(pk_inp_released(code), 0);
    EXPECT_EQ(pk_inp_get_state(0, code), 0);
    EXPECT_EQ(pk_inp_state_address(0, code) != nullptr, code == 0);
  }
  EXPECT_EQ(pk_inp_get_state(16, 508), 0);
  EXPECT_EQ(pk_inp_get_state(-1, 508), 0);
}

TEST_F(KeyTest, SetStateWritesCurrentBytes) {
  pk_inp_set_state(DIK_B, 0x80);
  pk_inp_set_state(409, 0x80);
  pk_inp_set_state(510, 0x40);
  EXPECT_EQ(pk_inp_is_down(DIK_B), 0x80);
  EXPECT_EQ(pk_inp_is_down(409), 0x80);
  EXPECT_EQ(pk_inp_get_state(0, 510), 0x40);
  EXPECT_EQ(pk_inp_get_state(1, 510), 0);
}

TEST_F(KeyTest, FirstControlPrefersMouseThenJoystickThenKeysWithLeftShiftLast) {
  EXPECT_EQ(pk_inp_get_first_control(), 0);
  pf_inject_key("Left Shift", true);
  frame();
  EXPECT_EQ(pk_inp_get_first_control(), DIK_LSHIFT);
  pf_inject_key("A", true);
  pf_inject_key("Space", true);
  frame();
  EXPECT_EQ(pk_inp_get_first_control(), DIK_A);
  pk_inp_set_state(520, 0x80);
  EXPECT_EQ(pk_inp_get_first_control(), 520);
  pf_inject_mouse_button(1, true);
  frame();
  EXPECT_EQ(pk_inp_get_first_control(), 409);
  pf_inject_mouse_button(1, false);
  for (const char* k : {"Left Shift", "A", "Space"}) pf_inject_key(k, false);
}

TEST(KeyToChar, UsLayoutPlainAndShifted) {
  const struct {
    int code, flags, ch;
  } cases[] = {
      {DIK_A, 0, 'a'},  {DIK_A, 1, 'A'},   {DIK_1, 0, '1'},        {DIK_2, 1, '@'},
      {DIK_0, 1, ')'},  {DIK_M, 3, 'M'},   {DIK_MINUS, 1, '_'},    {DIK_APOSTROPHE, 1, '"'},
      {DIK_GRAVE, 1, '~'}, {DIK_BACKSLASH, 0, '\\'}, {DIK_SLASH, 1, '?'}, {DIK_MULTIPLY, 0, '*'},
      {DIK_SPACE, 1, ' '}, {DIK_ESCAPE, 0, 1}, {DIK_BACK, 0, 8},     {DIK_TAB, 1, 9},
      {DIK_RETURN, 0, 19}, {DIK_F1, 0, 0},  {DIK_UP, 0, 0},         {DIK_LSHIFT, 0, 0},
      {0, 0, 0},        {256, 0, 0},       {-30, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pk_inp_key_to_char(c.code, c.flags), c.ch) << c.code << " flags " << c.flags;
}

using PasteTest = InputTest;

TEST_F(PasteTest, ControlOrWindowsVArmsOnePasteBoundToTheBuffer) {
  pf_inject_clipboard("hello");
  char text[6] = "ab";
  EXPECT_EQ(pk_inp_paste(text, sizeof text), 2);  // not armed
  EXPECT_STREQ(text, "ab");

  for (const char* modifier : {"Left Ctrl", "Right Ctrl", "Left GUI", "Right GUI"}) {
    SCOPED_TRACE(modifier);
    std::strcpy(text, "ab");
    pf_inject_key(modifier, true);
    pf_inject_key("V", true);
    frame();
    EXPECT_EQ(pk_inp_paste_pending(), 1);
    // Room for three characters and the terminator.
    EXPECT_EQ(pk_inp_paste(text, sizeof text), 5);
    EXPECT_STREQ(text, "abhel");
    EXPECT_EQ(pk_inp_paste(text, sizeof text), 5);  // done: nothing more
    frame();
    EXPECT_EQ(pk_inp_paste_pending(), 1);  // V still held
    pf_inject_key("V", false);
    pf_inject_key(modifier, false);
    frame();
    EXPECT_EQ(pk_inp_paste_pending(), 0);
  }
}

TEST_F(PasteTest, FullBufferAndLatin1Text) {
  pf_inject_clipboard("\xC3\xA9\xE2\x82\xAC!");  // e-acute, euro sign, '!'
  char full[4] = "abc";
  char text[8] = "";
  pf_inject_key("Left Ctrl", true);
  pf_inject_key("V", true);
  frame();
  EXPECT_EQ(pk_inp_paste(full, sizeof full), 3);
  EXPECT_STREQ(full, "abc");
  pf_inject_key("V", false);
  frame();
  pf_inject_key("V", true);
  frame();
  EXPECT_EQ(pk_inp_paste(text, sizeof text), 3);
  EXPECT_STREQ(text, "\xE9?!");
  pf_inject_key("V", false);
  pf_inject_key("Left Ctrl", false);
}

using MouseTest = InputTest;

TEST_F(MouseTest, MovementSetsTheDominantDirectionPerFrame) {
  const struct {
    int dx, dy;
    std::vector<int> codes;
    int value;
  } cases[] = {
      {5, 0, {}, 0},      {8, -8, {}, 0},        {9, 0, {403}, 9},      {300, 0, {403}, 128},
      {-300, 0, {402}, 128}, {0, -40, {400}, 40}, {0, 40, {401}, 40},   {-20, -10, {402}, 20},
      {-10, -20, {400}, 20}, {20, 20, {401}, 20}, {20, -19, {403}, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    pf_inject_mouse_move(c.dx, c.dy);
    frame();
    EXPECT_EQ(codes_down(), c.codes);
    for (int code : c.codes) EXPECT_EQ(pk_inp_is_down(code), c.value);
    frame();
    EXPECT_THAT(codes_down(), IsEmpty());
  }
}

TEST_F(MouseTest, KeepDiagonalsSetsBothBytes) {
  record.keep_diagonals = 1;
  pf_inject_mouse_move(20, 30);
  frame();
  EXPECT_THAT(codes_down(), ElementsAre(401, 403));
  EXPECT_EQ(pk_inp_is_down(401), 30);
  EXPECT_EQ(pk_inp_is_down(403), 20);
}

TEST_F(MouseTest, AccumulatingModeSumsCapsAndLetsTheLargerOppositeWin) {
  pk_inp_set_mouse_mode(2);
  pf_inject_mouse_move(100, 0);
  frame();
  pf_inject_mouse_move(100, 0);
  frame();
  EXPECT_EQ(pk_inp_is_down(403), 128);
  frame();
  EXPECT_EQ(pk_inp_is_down(403), 128);  // kept until the caller lets it decay
  pk_inp_set_mouse_directions(50);
  EXPECT_EQ(pk_inp_is_down(400), 50);
  pk_inp_set_mouse_directions(0);
  EXPECT_THAT(codes_down(), IsEmpty());

  pf_inject_mouse_move(50, 0);
  frame();
  pf_inject_mouse_move(-50, 0);
  frame();  // a tie: right survives
  EXPECT_THAT(codes_down(), ElementsAre(403));
  pf_inject_mouse_move(0, -60);
  frame();
  pf_inject_mouse_move(0, 30);
  frame();  // up is larger
  EXPECT_THAT(codes_down(), ElementsAre(400, 403));
  EXPECT_EQ(pk_inp_is_down(400), 60);
}

TEST_F(MouseTest, ButtonsInPhysicalOrderAndTheRawReading) {
  for (int b = 0; b < 4; ++b) {
    SCOPED_TRACE(b);
    pf_inject_mouse_button(b, true);
    frame();
    EXPECT_THAT(codes_down(), ElementsAre(408 + b));
    PK_INP_MOUSE m;
    ASSERT_EQ(pk_inp_get_mouse(&m), &m);
    EXPECT_EQ(m.buttons, 1u << b);
    pf_inject_mouse_button(b, false);
    frame();
    EXPECT_EQ(pk_inp_released(408 + b), 1);
  }
  pf_inject_mouse_move(-3, 500);
  pf_inject_mouse_wheel(2);
  frame();
  PK_INP_MOUSE m;
  pk_inp_get_mouse(&m);
  EXPECT_EQ(m.x, -3);
  EXPECT_EQ(m.y, 500);
  EXPECT_EQ(m.z, 240);
}

TEST_F(MouseTest, SwappedButtonsExchangeTheMaskAndSurviveTheProbe) {
  EXPECT_EQ(pk_inp_get_mouse_swap(), 0);
  pf_inject_mouse_swap(true);
  pk_inp_check_mouse_swap();
  EXPECT_EQ(pk_inp_get_mouse_swap(), 1);
  pk_inp_check_mouse_swap();  // the probe leaves the setting as it found it
  EXPECT_EQ(pk_inp_get_mouse_swap(), 1);
  pf_inject_mouse_button(0, true);
  frame();
  EXPECT_EQ(pk_inp_is_down(408), 0x80);  // the bytes stay physical
  PK_INP_MOUSE m;
  pk_inp_get_mouse(&m);
  EXPECT_EQ(m.buttons, 2u);
  pf_inject_mouse_button(0, false);
  pf_inject_mouse_swap(false);
  pk_inp_check_mouse_swap();
  EXPECT_EQ(pk_inp_get_mouse_swap(), 0);
}

using FocusTest = InputTest;

TEST_F(FocusTest, LosingTheWindowReleasesEverythingUntilItIsBack) {
  pf_inject_key("Space", true);
  pf_inject_key("Left", true);
  pf_inject_mouse_button(0, true);
  frame();
  ASSERT_THAT(codes_down(), ElementsAre(DIK_SPACE, DIK_LEFT, 408));

  // What the window layer sends when the window leaves the front; the
  // activation's high word (minimised) does not make it active.
  pf_inject_focus(false);
  pk_inp_wnd_proc(nullptr, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
  EXPECT_THAT(codes_down(), IsEmpty());
  frame();
  EXPECT_THAT(codes_down(), IsEmpty());
  EXPECT_EQ(pk_inp_released(DIK_SPACE), 0);  // cleared at once, not released by a frame

  // Input while away reaches nothing.
  pf_inject_key("Return", true);
  pf_inject_mouse_move(100, 0);
  frame();
  EXPECT_THAT(codes_down(), IsEmpty());
  pf_inject_key("Return", false);

  pf_inject_focus(true);
  pk_inp_wnd_proc(nullptr, WM_ACTIVATE, WA_ACTIVE, 0);
  pf_inject_key("Return", true);
  frame();
  EXPECT_THAT(codes_down(), ElementsAre(DIK_RETURN));
  pf_inject_key("Return", false);
}

TEST_F(FocusTest, LostInputIsRegainedOnceTheWindowIsBack) {
  pf_inject_key("B", true);
  frame();
  // The devices lose their input without an activation message: the layer
  // stays active, tries a bounded number of times and reads nothing.
  pf_inject_focus(false);
  frame();
  EXPECT_THAT(codes_down(), IsEmpty());
  pf_inject_focus(true);
  pf_inject_key("N", true);
  frame();
  EXPECT_THAT(codes_down(), ElementsAre(DIK_N));
  pf_inject_key("N", false);
}

TEST_F(FocusTest, WindowMessagesThatDeactivateAndReactivate) {
  const struct {
    UINT message;
    WPARAM wparam;
    bool active_after;
  } cases[] = {
      {WM_KILLFOCUS, 0, false},          {WM_SYSCOMMAND, SC_RESTORE, true},
      {WM_ENTERMENULOOP, 0, false},      {WM_ACTIVATE, WA_CLICKACTIVE, true},
      {WM_ENTERSIZEMOVE, 0, false},      {0x445, 0, true},
      {WM_SYSCOMMAND, SC_MINIMIZE | 2, false}, {WM_SYSCOMMAND, SC_RESTORE | 1, true},
      {WM_ACTIVATE, 0x00010000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.message << " " << c.wparam);
    pk_inp_set_state(DIK_P, 0x80);
    EXPECT_EQ(pk_inp_wnd_proc(nullptr, c.message, c.wparam, 0), 1);
    EXPECT_EQ(pk_inp_is_down(DIK_P), 0);
    pf_inject_key("P", true);
    frame();
    EXPECT_EQ(pk_inp_is_down(DIK_P), c.active_after ? 0x80 : 0);
    pf_inject_key("P", false);
    frame();
  }
}

class JoystickTest : public InputTest {
 protected:
  std::vector<Stick> joysticks() const override { return {{4, 32}, {2, 8}}; }
};

TEST_F(JoystickTest, AxesScaleWithTheDeadZoneIntoDirectionBytes) {
  const struct {
    int axis, raw, code, value;
  } cases[] = {
      {0, 0, 0, 0},          {0, 16383, 0, 0},       {0, 16384, 0, 0},
      {0, 24063, 503, 60},   {0, 24576, 503, 64},    {0, 32767, 503, 128},
      {0, -32768, 502, 128}, {0, -24064, 502, 60},   {1, -32768, 500, 128},
      {1, 32767, 501, 128},  {2, -32768, 504, 128},  {2, 32767, 505, 128},
      {3, -32768, 506, 128}, {3, 24576, 507, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " raw " << c.raw);
    pf_inject_joystick_axis(handles[0], c.axis, c.raw);
    frame();
    std::vector<int> expected;
    if (c.code) expected.push_back(c.code);
    EXPECT_EQ(codes_down(), expected);
    if (c.code) {
      EXPECT_EQ(pk_inp_get_state(0, c.code), c.value);
    }
    pf_inject_joystick_axis(handles[0], c.axis, 0);
  }
}

TEST_F(JoystickTest, ButtonsOfEveryJoystickCountForTheSharedQueries) {
  pf_inject_joystick_button(handles[0], 31, true);
  frame();
  EXPECT_EQ(pk_inp_get_state(0, 539), 0x80);
  pf_inject_joystick_button(handles[0], 31, false);

  pf_inject_joystick_button(handles[1], 0, true);
  frame();
  EXPECT_EQ(pk_inp_is_down(508), 0x80);
  EXPECT_EQ(pk_inp_get_state(0, 508), 0);
  EXPECT_EQ(pk_inp_get_state(1, 508), 0x80);
  EXPECT_EQ(pk_inp_get_first_control(), 0);  // only joystick 0 counts there
  pf_inject_joystick_button(handles[1], 0, false);
  frame();
  EXPECT_EQ(pk_inp_released(508), 1);
  EXPECT_EQ(pk_inp_is_down(508), 0);
}

TEST_F(JoystickTest, CalibrationPassesCentredSticksAndDropsAnUncalibratedOne) {
  EXPECT_EQ(pk_inp_check_joy_calibration(), 1);
  EXPECT_THAT(captured_boxes(), IsEmpty());

  pf_inject_joystick_axis(handles[1], 0, 32767);
  EXPECT_EQ(pk_inp_check_joy_calibration(), 0);
  ASSERT_EQ(captured_boxes().size(), 1u);
  EXPECT_EQ(captured_boxes()[0].caption, "Warning!");
  EXPECT_EQ(captured_boxes()[0].text,
            "Warning!  Your joystick appears to be uncalibrated!\nYou should either calibrate it or "
            "disable it.\n\nUntil your joystick is successfully calibrated, you will not be able to "
            "use the joystick with this program.");
  frame();
  EXPECT_EQ(pk_inp_get_state(1, 503), 0);  // the joystick is gone
  EXPECT_EQ(pk_inp_read_joy(1), 0);
  EXPECT_EQ(pk_inp_acquire_joy(1), 0);
  EXPECT_EQ(pk_error_code, 15);
  EXPECT_EQ(pk_inp_acquire_joy(0), 1);
}

TEST_F(JoystickTest, FocusLossClearsJoysticksToo) {
  pf_inject_joystick_button(handles[0], 2, true);
  pf_inject_joystick_axis(handles[1], 1, -32768);
  frame();
  ASSERT_THAT(codes_down(), ElementsAre(500, 510));
  pf_inject_focus(false);
  pk_inp_wnd_proc(nullptr, WM_KILLFOCUS, 0, 0);
  frame();
  EXPECT_THAT(codes_down(), IsEmpty());
  pf_inject_focus(true);
  pk_inp_wnd_proc(nullptr, WM_ACTIVATE, WA_ACTIVE, 0);
  frame();  // acquires again
  frame();
  EXPECT_THAT(codes_down(), ElementsAre(500, 510));
  pf_inject_joystick_button(handles[0], 2, false);
  pf_inject_joystick_axis(handles[1], 1, 0);
}

class ControllerTest : public InputTest {
 protected:
  std::vector<Stick> joysticks() const override { return {{6, 15, true}}; }
};

// A game controller: the left stick is X and Y, the right stick Z and Rz, the
// triggers count for nothing, the buttons come in the controller's order.
TEST_F(ControllerTest, SticksAndButtonsOfAGameController) {
  const struct {
    int axis, raw, code;
  } cases[] = {
      {0, -32768, 502}, {1, 32767, 501}, {2, 32767, 505}, {3, -32768, 506}, {4, 32767, 0}, {5, 32767, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axis);
    pf_inject_joystick_axis(handles[0], c.axis, c.raw);
    frame();
    std::vector<int> expected;
    if (c.code) expected.push_back(c.code);
    EXPECT_EQ(codes_down(), expected);
    pf_inject_joystick_axis(handles[0], c.axis, 0);
  }
  for (int b : {0, 1, 14}) {
    SCOPED_TRACE(b);
    pf_inject_joystick_button(handles[0], b, true);
    frame();
    EXPECT_THAT(codes_down(), ElementsAre(508 + b));
    pf_inject_joystick_button(handles[0], b, false);
  }
}

class ManyJoysticksTest : public InputTest {
 protected:
  std::vector<Stick> joysticks() const override { return std::vector<Stick>(17, {2, 2}); }
};

TEST_F(ManyJoysticksTest, SixteenAreKeptAndTheSeventeenthIsRefused) {
  ASSERT_EQ(captured_boxes().size(), 1u);
  EXPECT_EQ(captured_boxes()[0].text,
            "More than 16 joysticks connected to this computer!?!? You must be kidding!");
  EXPECT_EQ(captured_boxes()[0].caption, "pk_inp_init_joy ()");
  pf_inject_joystick_button(handles[15], 1, true);
  pf_inject_joystick_button(handles[16], 0, true);
  frame();
  EXPECT_THAT(codes_down(), ElementsAre(509));
  EXPECT_EQ(pk_inp_get_state(15, 509), 0x80);
}

TEST(InputLifecycle, CallsBeforeStartAndAfterShutdownAreHarmless) {
  pk_error_init(nullptr);
  pk_inp_activate(1);
  pk_inp_activate(0);
  pk_inp_update();
  EXPECT_EQ(pk_inp_wnd_proc(nullptr, WM_ACTIVATE, WA_ACTIVE, 0), 1);
  PK_INP_MOUSE m;
  std::memset(&m, 0x55, sizeof m);
  pk_inp_get_mouse(&m);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.buttons, 0u);
  EXPECT_EQ(pk_inp_read_joy(0), 0);
  EXPECT_EQ(pk_inp_check_joy_calibration(), 1);

  PK_INP_INIT record{1, 0};
  pf_set_message_box_capture(capture_box);
  captured_boxes().clear();
  ASSERT_EQ(pk_inp_init(&record), 1);
  EXPECT_EQ(pk_inp_acquire_joy(0), 0);  // reported: the flag is set
  EXPECT_EQ(pk_error_code, 15);
  EXPECT_FALSE(captured_boxes().empty());
  pk_inp_deinit();
  pk_inp_deinit();
  pk_inp_activate(1);
  pk_inp_update();
  EXPECT_EQ(pk_inp_is_down(DIK_UP), 0);
  pf_set_message_box_capture(nullptr);
}

}  // namespace
