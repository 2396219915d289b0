// Input devices: DirectInput's keyboard, mouse and joysticks read once a
// frame into the state tables, the activation that follows the window, and
// the queries on the tables.
#include <cstring>

#include "core/pk_error.h"
#include "display/pk_dsp.h"
#include "input/pk_inp.h"
#include "platform/win_input.h"
#include "platform/win_msgbox.h"
#include "platform/win_user.h"

namespace {

// Turns DirectInput readings into byte tables that other code queries by control code. pk_inp_init
// opens the devices, pk_inp_activate acquires mouse and keyboard as window messages arrive, and
// pk_inp_update, called once a frame, saves the current tables as the previous ones before reading
// every device. The queries then compare or return table bytes without touching the hardware.
// Joysticks follow a path of their own: they are acquired when a poll finds them unacquired. Ctrl
// or Windows with V arms a paste during the keyboard update, and pk_inp_paste carries it out.
const char* const inp_messages[] = {
    "Couldn't create DirectInput!",
    "Couldn't initialize keyboard!",
    "Couldn't initialize joystick",
    "Couldn't initialize mouse",
    "Joystick IDInput::CreateDevice FAILED\n!",
    "Joystick IDInputDevice SetDataFormat FAILED!",
    "Joystick IDInputDevice SetCooperativeLevel FAILED!",
    "Joystick IDInputDevice SetProperty Range FAILED for X!",
    "Joystick IDInputDevice SetProperty Range  FAILED for Y!",
    "Joystick IDInputDevice SetProperty Range  FAILED for Z!",
    "Joystick IDInputDevice SetProperty Deadzone FAILED for X!",
    "Joystick IDInputDevice SetProperty Deadzone FAILED for Y!",
    "Joystick IDInputDevice SetProperty Deadzone FAILED for Z!",
    "Joystick couldn't convert to Device2!",
    "Joystick acquisition failed",
    "Don't have a current joystick device",
    "Mouse SetDataFormat",
    "Mouse SetCooperativeLevel",
    "Keyboard SetDataFormat",
    "Keyboard SetCooperativeLevel",
};

enum {
  MSG_DIRECTINPUT = 0,
  MSG_KEYBOARD = 1,
  MSG_MOUSE = 3,
  MSG_JOY_CREATE = 4,
  MSG_JOY_FORMAT = 5,
  MSG_JOY_COOPERATION = 6,
  MSG_JOY_RANGE_X = 7,
  MSG_JOY_RANGE_Y = 8,
  MSG_JOY_DEADZONE_X = 10,
  MSG_JOY_DEADZONE_Y = 11,
  MSG_JOY_DEVICE2 = 13,
  MSG_JOY_ACQUIRE = 14,
  MSG_JOY_NONE = 15,
  MSG_MOUSE_FORMAT = 16,
  MSG_MOUSE_COOPERATION = 17,
  MSG_KEYBOARD_FORMAT = 18,
  MSG_KEYBOARD_COOPERATION = 19,
};

// The private message that re-activates the layer once a focus or click
// message has been handled.
constexpr UINT INP_MSG_REACTIVATE = 0x445;

constexpr int INP_THRESHOLD = 8;          // mouse movement below this sets no direction
constexpr int INP_REACQUIRE_TRIES = 3;    // lost input: acquire and read again at most this often
constexpr int INP_CALIBRATION_READS = 1000;
constexpr int INP_CALIBRATION_LIMIT = 700;
// 128 fits a BYTE and equals PK_INP_HELD, so a fully deflected axis and a held button store the
// same value.
constexpr LONG INP_AXIS_RANGE = 128;
constexpr DWORD INP_DEAD_ZONE = 5000;     // of DirectInput's 0..10000

// Per frame, the direction bytes start from zero at each update; accumulating, they go on adding
// up across updates until pk_inp_set_mouse_directions overwrites them.
enum { MOUSE_PER_FRAME = 1, MOUSE_ACCUMULATING = 2 };
// One paste per key press: update_keyboard arms it, pk_inp_paste moves it to done, and letting go
// of V brings it back to idle.
enum { PASTE_IDLE = 0, PASTE_ARMED = 1, PASTE_DONE = 2 };

// The caller's record is kept by address, not copied, so it has to outlive the layer; a change to
// keep_diagonals takes effect at the next update.
PK_INP_INIT* inp_record;
int inp_module = -1;
LPDIRECTINPUT inp_di;
LPDIRECTINPUTDEVICE inp_mouse;
LPDIRECTINPUTDEVICE inp_keyboard;
LPDIRECTINPUTDEVICE2 inp_joy[PK_INP_MAX_JOYSTICKS];
// Counts used slots, including one whose Device2 interface was refused and one released by the
// calibration check, so a slot below the count can still be null.
int inp_joy_count;
int inp_inactive;
int inp_mouse_swap;
int inp_mouse_mode = MOUSE_PER_FRAME;
int inp_paste_state;

BYTE inp_keys[PK_INP_KEYS], inp_keys_prev[PK_INP_KEYS];
BYTE inp_mouse_tab[PK_INP_ROW], inp_mouse_prev[PK_INP_ROW];
BYTE inp_joy_tab[PK_INP_MAX_JOYSTICKS][PK_INP_ROW], inp_joy_prev[PK_INP_MAX_JOYSTICKS][PK_INP_ROW];
DIMOUSESTATE inp_mouse_raw;

void report(int n) { pk_error_report(inp_record, inp_module, n); }

HWND main_window() { return pk_dsp_state.main_window; }

bool is_key(int code) { return code >= 0 && code < PK_INP_KEYS; }
bool is_mouse(int code) { return code >= PK_INP_MOUSE_FIRST && code <= PK_INP_MOUSE_LAST; }
bool is_joy(int code) { return code >= PK_INP_JOY_FIRST && code <= PK_INP_JOY_LAST; }
bool is_joystick_number(int n) { return n >= 0 && n < PK_INP_MAX_JOYSTICKS; }

// The current and previous byte of a keyboard or mouse code, null otherwise.
BYTE* current_byte(int code) {
  if (is_key(code)) return &inp_keys[code];
  if (is_mouse(code)) return &inp_mouse_tab[code - PK_INP_MOUSE_FIRST];
  return nullptr;
}
BYTE* previous_byte(int code) {
  if (is_key(code)) return &inp_keys_prev[code];
  if (is_mouse(code)) return &inp_mouse_prev[code - PK_INP_MOUSE_FIRST];
  return nullptr;
}

void release_device(LPDIRECTINPUTDEVICE& device) {
  if (!device) return;
  device->Unacquire();
  device->Release();
  device = nullptr;
}

void release_joystick(int n) {
  if (!inp_joy[n]) return;
  inp_joy[n]->Unacquire();
  inp_joy[n]->Release();
  inp_joy[n] = nullptr;
}

// Creates the system mouse or keyboard with its data format and cooperation
// with the main window; a failure reports its message and leaves the device
// absent.
bool open_device(REFGUID guid, const DIDATAFORMAT* format, DWORD cooperation, LPDIRECTINPUTDEVICE& device,
                 int msg_create, int msg_format, int msg_cooperation) {
  if (FAILED(inp_di->CreateDevice(guid, &device, nullptr))) {
    device = nullptr;
    report(msg_create);
    return false;
  }
  int failure = FAILED(device->SetDataFormat(format))                                ? msg_format
                : FAILED(device->SetCooperativeLevel(main_window(), cooperation)) ? msg_cooperation
                                                                                   : -1;
  if (failure < 0) return true;
  release_device(device);
  report(failure);
  return false;
}

// Reads a device's state; lost input is regained by acquiring again, a few
// times at most, and not while the layer is inactive.
HRESULT read_state(LPDIRECTINPUTDEVICE device, DWORD size, void* data) {
  HRESULT hr = device->GetDeviceState(size, data);
  // Only DIERR_INPUTLOST is retried, which gives at most four reads in all; any other failure goes
  // straight back to the caller. Acquire's own result isn't tested because the next read shows
  // whether it worked.
  for (int tries = 0; hr == DIERR_INPUTLOST && !inp_inactive && tries < INP_REACQUIRE_TRIES; ++tries) {
    device->Acquire();
    hr = device->GetDeviceState(size, data);
  }
  return hr;
}

void add_direction(int code, LONG amount) {
  BYTE& b = inp_mouse_tab[code - PK_INP_MOUSE_FIRST];
  // The sum is formed in a LONG so that it can pass 255 before the cap: 100 plus 60 becomes 160
  // and is stored as 128.
  LONG sum = b + amount;
  b = static_cast<BYTE>(sum > INP_AXIS_RANGE ? INP_AXIS_RANGE : sum);
}

// Of two opposite direction bytes only the larger survives; a tie keeps the
// second (right, down).
void keep_larger(int first, int second) {
  BYTE& a = inp_mouse_tab[first - PK_INP_MOUSE_FIRST];
  BYTE& b = inp_mouse_tab[second - PK_INP_MOUSE_FIRST];
  // With one side zero there is nothing to settle. Left 40 against right 25 clears right.
  if (!a || !b) return;
  if (a > b) b = 0;
  else a = 0;
}

void update_mouse() {
  if (!inp_mouse) return;
  DIMOUSESTATE state;
  // On failure the directions stay as pk_inp_update left them and inp_mouse_raw keeps the last
  // good reading.
  if (FAILED(read_state(inp_mouse, sizeof state, &state))) return;
  inp_mouse_raw = state;
  LONG x = state.lX < -INP_AXIS_RANGE ? -INP_AXIS_RANGE : state.lX > INP_AXIS_RANGE ? INP_AXIS_RANGE : state.lX;
  LONG y = state.lY < -INP_AXIS_RANGE ? -INP_AXIS_RANGE : state.lY > INP_AXIS_RANGE ? INP_AXIS_RANGE : state.lY;
  int horizontal = 0, vertical = 0;
  // The comparisons are strict: a movement of 8 sets nothing, while -9 adds 9 to the left byte.
  if (x < -INP_THRESHOLD) add_direction(horizontal = PK_INP_MOUSE_LEFT, -x);
  if (x > INP_THRESHOLD) add_direction(horizontal = PK_INP_MOUSE_RIGHT, x);
  if (y < -INP_THRESHOLD) add_direction(vertical = PK_INP_MOUSE_UP, -y);
  if (y > INP_THRESHOLD) add_direction(vertical = PK_INP_MOUSE_DOWN, y);
  for (int b = 0; b < 4; ++b)
    inp_mouse_tab[PK_INP_MOUSE_BUTTON0 - PK_INP_MOUSE_FIRST + b] = (state.rgbButtons[b] & 0x80) ? PK_INP_HELD : 0;

  bool keep_diagonals = inp_record && inp_record->keep_diagonals;
  // A diagonal keeps just its longer axis: x 30 with y -20 sets right and up, then clears up.
  // Equal lengths clear the horizontal byte, and in accumulating mode the cleared byte loses its
  // earlier sum too.
  if (!keep_diagonals && horizontal && vertical) {
    LONG ax = x < 0 ? -x : x, ay = y < 0 ? -y : y;
    inp_mouse_tab[(ax > ay ? vertical : horizontal) - PK_INP_MOUSE_FIRST] = 0;
  }
  // Opposite bytes can both be set in accumulating mode, when the mouse went left in one frame and
  // right in a later one.
  keep_larger(PK_INP_MOUSE_LEFT, PK_INP_MOUSE_RIGHT);
  keep_larger(PK_INP_MOUSE_UP, PK_INP_MOUSE_DOWN);
}

void update_keyboard() {
  if (!inp_keyboard) return;
  // A keyboard that cannot be read holds no key.
  if (FAILED(read_state(inp_keyboard, sizeof inp_keys, inp_keys))) std::memset(inp_keys, 0, sizeof inp_keys);
  // Unbound player controls point at this byte, so whatever the driver put there must not show.
  inp_keys[0] = 0;

  bool modifier = inp_keys[DIK_LCONTROL] || inp_keys[DIK_RCONTROL] || inp_keys[DIK_LWIN] || inp_keys[DIK_RWIN];
  // Arming looks at held keys, not at the moment of pressing, so the done state is what stops a V
  // still held from pasting again. Once armed, it waits for pk_inp_paste even if the keys come up.
  if (inp_paste_state == PASTE_IDLE && modifier && inp_keys[DIK_V]) inp_paste_state = PASTE_ARMED;
  else if (inp_paste_state == PASTE_DONE && !inp_keys[DIK_V]) inp_paste_state = PASTE_IDLE;
}

bool set_axis_range(LPDIRECTINPUTDEVICE device, DWORD offset) {
  DIPROPRANGE range;
  range.diph.dwSize = sizeof range;
  range.diph.dwHeaderSize = sizeof range.diph;
  range.diph.dwObj = offset;
  range.diph.dwHow = DIPH_BYOFFSET;
  range.lMin = -INP_AXIS_RANGE;
  range.lMax = INP_AXIS_RANGE;
  return SUCCEEDED(device->SetProperty(DIPROP_RANGE, &range.diph));
}

bool set_axis_dead_zone(LPDIRECTINPUTDEVICE device, DWORD offset) {
  DIPROPDWORD dead;
  dead.diph.dwSize = sizeof dead;
  dead.diph.dwHeaderSize = sizeof dead.diph;
  dead.diph.dwObj = offset;
  dead.diph.dwHow = DIPH_BYOFFSET;
  // 5000 of 10000 makes the inner half of the travel on either side of the centre read as centred.
  dead.dwData = INP_DEAD_ZONE;
  return SUCCEEDED(device->SetProperty(DIPROP_DEADZONE, &dead.diph));
}

// Sets the range and the dead zone on X, Y and, with more than 2 axes, Z and
// Rz. Returns the failure's message, or -1.
int set_joystick_axes(LPDIRECTINPUTDEVICE device, DWORD axes) {
  const DWORD offsets[4] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z, DIJOFS_RZ};
  int count = axes > 2 ? 4 : 2;
  for (int a = 0; a < count; ++a)
    if (!set_axis_range(device, offsets[a])) return a == 0 ? MSG_JOY_RANGE_X : MSG_JOY_RANGE_Y;
  for (int a = 0; a < count; ++a)
    if (!set_axis_dead_zone(device, offsets[a])) return a == 0 ? MSG_JOY_DEADZONE_X : MSG_JOY_DEADZONE_Y;
  return -1;
}

// An axis value goes to its negative code as -v, to its positive code as v.
void put_axis(BYTE* row, int negative_code, LONG v) {
  // The positive code has to be the negative one plus 1. With PK_INP_JOY_UP, -50 puts 50 in row[0]
  // and 50 puts it in row[1]; zero writes nothing and relies on the caller having cleared the row.
  if (v < 0) row[negative_code - PK_INP_JOY_FIRST] = static_cast<BYTE>(v < -INP_AXIS_RANGE ? INP_AXIS_RANGE : -v);
  else if (v > 0) row[negative_code + 1 - PK_INP_JOY_FIRST] = static_cast<BYTE>(v > INP_AXIS_RANGE ? INP_AXIS_RANGE : v);
}

}  // namespace

int pk_inp_init(PK_INP_INIT* init) {
  inp_record = init;
  inp_module = pk_error_register("Input", inp_messages);
  if (FAILED(DirectInputCreate(pk_dsp_state.instance, DIRECTINPUT_VERSION, &inp_di, nullptr))) {
    inp_di = nullptr;
    report(MSG_DIRECTINPUT);
    return 0;
  }
  // EnumDevices calls pk_inp_init_joy for each attached joystick before it returns. Its result is
  // ignored, so a machine without a joystick still starts up; a mouse or keyboard failure below
  // returns 0.
  inp_di->EnumDevices(DIDEVTYPE_JOYSTICK, pk_inp_init_joy, inp_di, DIEDFL_ATTACHEDONLY);

  // The main window has to exist by now, since the cooperation level is tied to it. Opening
  // doesn't acquire: that is left to pk_inp_activate or pk_inp_acquire.
  if (!open_device(GUID_SysMouse, &c_dfDIMouse, DISCL_EXCLUSIVE | DISCL_FOREGROUND, inp_mouse, MSG_MOUSE,
                   MSG_MOUSE_FORMAT, MSG_MOUSE_COOPERATION))
    return 0;
  if (!open_device(GUID_SysKeyboard, &c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, inp_keyboard,
                   MSG_KEYBOARD, MSG_KEYBOARD_FORMAT, MSG_KEYBOARD_COOPERATION))
    return 0;
  pk_inp_check_mouse_swap();
  return 1;
}

BOOL pk_inp_init_joy(LPCDIDEVICEINSTANCE instance, LPVOID direct_input) {
  LPDIRECTINPUT di = static_cast<LPDIRECTINPUT>(direct_input);
  if (!instance || !di) return DIENUM_STOP;
  if (inp_joy_count >= PK_INP_MAX_JOYSTICKS) {
    MessageBoxA(nullptr, "More than 16 joysticks connected to this computer!?!? You must be kidding!",
                "pk_inp_init_joy ()", 0);
    return DIENUM_STOP;
  }
  LPDIRECTINPUTDEVICE device = nullptr;
  if (FAILED(di->CreateDevice(instance->guidInstance, &device, nullptr))) {
    report(MSG_JOY_CREATE);
    return DIENUM_CONTINUE;
  }
  if (FAILED(device->SetDataFormat(&c_dfDIJoystick))) {
    report(MSG_JOY_FORMAT);
    device->Release();
    return DIENUM_CONTINUE;
  }
  if (FAILED(device->SetCooperativeLevel(main_window(), DISCL_NONEXCLUSIVE | DISCL_FOREGROUND))) {
    report(MSG_JOY_COOPERATION);
    device->Release();
    return DIENUM_CONTINUE;
  }
  DIDEVCAPS caps;
  std::memset(&caps, 0, sizeof caps);
  caps.dwSize = sizeof caps;
  DWORD axes = SUCCEEDED(device->GetCapabilities(&caps)) ? caps.dwAxes : 2;
  int failure = set_joystick_axes(device, axes);
  if (failure >= 0) {
    report(failure);
    device->Release();
    return DIENUM_STOP;
  }
  LPVOID second = nullptr;
  if (FAILED(device->QueryInterface(IID_IDirectInputDevice2, &second))) {
    report(MSG_JOY_DEVICE2);
    second = nullptr;
  }
  // A joystick without the Device2 interface still takes a slot, as null, so its number is used up
  // and the readers skip it.
  inp_joy[inp_joy_count++] = static_cast<LPDIRECTINPUTDEVICE2>(second);
  // QueryInterface added a reference of its own, so this drops only the one from CreateDevice.
  device->Release();
  return DIENUM_CONTINUE;
}

void pk_inp_deinit() {
  release_device(inp_mouse);
  release_device(inp_keyboard);
  for (int n = 0; n < PK_INP_MAX_JOYSTICKS; ++n) release_joystick(n);
  inp_joy_count = 0;
  if (inp_di) inp_di->Release();
  inp_di = nullptr;
  // Queries after shutdown read zeros.
  std::memset(inp_keys, 0, sizeof inp_keys);
  std::memset(inp_keys_prev, 0, sizeof inp_keys_prev);
  std::memset(inp_mouse_tab, 0, sizeof inp_mouse_tab);
  std::memset(inp_mouse_prev, 0, sizeof inp_mouse_prev);
  std::memset(inp_joy_tab, 0, sizeof inp_joy_tab);
  std::memset(inp_joy_prev, 0, sizeof inp_joy_prev);
  std::memset(&inp_mouse_raw, 0, sizeof inp_mouse_raw);
  inp_paste_state = PASTE_IDLE;
  inp_mouse_mode = MOUSE_PER_FRAME;
  inp_inactive = 0;
}

void pk_inp_update() {
  // The copies must come before the clearing and the reads, otherwise the previous tables would
  // hold this frame's state and pk_inp_released would find nothing.
  std::memcpy(inp_mouse_prev, inp_mouse_tab, sizeof inp_mouse_tab);
  std::memcpy(inp_joy_prev, inp_joy_tab, sizeof inp_joy_tab);
  std::memcpy(inp_keys_prev, inp_keys, sizeof inp_keys);
  if (inp_mouse_mode == MOUSE_PER_FRAME) std::memset(inp_mouse_tab, 0, sizeof inp_mouse_tab);
  for (int n = 0; n < inp_joy_count; ++n) pk_inp_read_joy(n);
  update_mouse();
  update_keyboard();
}

void pk_inp_activate(int active) {
  if (active) {
    pk_inp_check_mouse_swap();
    if (inp_mouse) inp_mouse->Acquire();
    SetCursor(nullptr);
    if (inp_keyboard) inp_keyboard->Acquire();
  } else {
    if (inp_mouse) inp_mouse->Unacquire();
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    if (inp_keyboard) inp_keyboard->Unacquire();
  }
  // Keys and mouse buttons held before the switch don't carry over. The previous tables are kept,
  // so a key set in them reads as released until the next update.
  std::memset(inp_keys, 0, sizeof inp_keys);
  std::memset(inp_mouse_tab, 0, sizeof inp_mouse_tab);
  std::memset(inp_joy_tab[0], 0, sizeof inp_joy_tab[0]);
  inp_inactive = !active;
}

LRESULT pk_inp_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_ACTIVATE:
      // The high word is the minimised flag, not the activation.
      pk_inp_activate(LOWORD(wparam) != WA_INACTIVE);
      break;
    case WM_SETFOCUS:
    case WM_LBUTTONDOWN:
      PostMessageA(window, INP_MSG_REACTIVATE, 0, 0);
      break;
    case INP_MSG_REACTIVATE:
      pk_inp_activate(1);
      break;
    case WM_SETCURSOR:
      SetCursor(inp_inactive ? LoadCursorA(nullptr, IDC_ARROW) : nullptr);
      break;
    case WM_SYSCOMMAND:
      // The low four bits of the command are the system's own.
      if ((wparam & 0xFFF0) == SC_MINIMIZE) pk_inp_activate(0);
      else if ((wparam & 0xFFF0) == SC_RESTORE) pk_inp_activate(1);
      break;
    case WM_KILLFOCUS:
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
      pk_inp_activate(0);
      break;
    default: break;
  }
  return 1;
}

int pk_inp_is_down(int code) {
  // Gives the byte itself, not 0 or 1: 0x80 for a held button, the amount for a movement.
  if (BYTE* b = current_byte(code)) return *b;
  if (!is_joy(code)) return 0;
  for (int n = 0; n < PK_INP_MAX_JOYSTICKS; ++n)
    if (BYTE b = inp_joy_tab[n][code - PK_INP_JOY_FIRST]) return b;
  return 0;
}

int pk_inp_released(int code) {
  if (BYTE* b = current_byte(code)) return *previous_byte(code) && !*b;
  if (!is_joy(code)) return 0;
  int i = code - PK_INP_JOY_FIRST;
  // Each joystick is judged by itself: button 0 let go on one counts as released even while
  // another still holds it.
  for (int n = 0; n < PK_INP_MAX_JOYSTICKS; ++n)
    if (inp_joy_prev[n][i] && !inp_joy_tab[n][i]) return 1;
  return 0;
}

int pk_inp_get_state(int joystick, int code) {
  if (is_joy(code)) return is_joystick_number(joystick) ? inp_joy_tab[joystick][code - PK_INP_JOY_FIRST] : 0;
  BYTE* b = current_byte(code);
  return b ? *b : 0;
}

void pk_inp_set_state(int code, int value) {
  // Code 0 is the byte every unbound player control reads: it stays 0.
  if (code == 0) return;
  if (BYTE* b = current_byte(code)) *b = static_cast<BYTE>(value);
  else if (is_joy(code)) inp_joy_tab[0][code - PK_INP_JOY_FIRST] = static_cast<BYTE>(value);
}

int pk_inp_get_first_control() {
  for (int i = 0; i < PK_INP_ROW; ++i)
    if (inp_mouse_tab[i]) return PK_INP_MOUSE_FIRST + i;
  for (int i = 0; i < PK_INP_ROW; ++i)
    if (inp_joy_tab[0][i]) return PK_INP_JOY_FIRST + i;
  // Left shift is left for last, so shift with A returns A's code and shift alone returns shift.
  for (int code = 1; code < PK_INP_KEYS; ++code)
    if (code != DIK_LSHIFT && inp_keys[code]) return code;
  return inp_keys[DIK_LSHIFT] ? DIK_LSHIFT : 0;
}

PK_INP_MOUSE* pk_inp_get_mouse(PK_INP_MOUSE* record) {
  if (!record) return nullptr;
  if (!inp_mouse) {
    std::memset(record, 0, sizeof *record);
    return record;
  }
  record->x = inp_mouse_raw.lX;
  record->y = inp_mouse_raw.lY;
  record->z = inp_mouse_raw.lZ;
  DWORD mask = 0;
  for (int b = 0; b < 4; ++b)
    if (inp_mouse_raw.rgbButtons[b] & 0x80) mask |= 1u << b;
  // Bits 0 and 1 trade places and the rest stay: mask 5 (buttons 0 and 2) becomes 6. The table
  // bytes read by pk_inp_is_down aren't swapped.
  if (inp_mouse_swap) mask = (mask & ~3u) | ((mask & 1u) << 1) | ((mask & 2u) >> 1);
  record->buttons = mask;
  return record;
}

void pk_inp_check_mouse_swap() {
  // Swapping tells whether the buttons were swapped before; when they were
  // not, the setting goes back.
  BOOL was_swapped = SwapMouseButton(TRUE);
  if (!was_swapped) SwapMouseButton(FALSE);
  inp_mouse_swap = was_swapped ? 1 : 0;
}

int pk_inp_get_mouse_swap() { return inp_mouse_swap; }

void pk_inp_acquire() {
  if (inp_inactive) {
    if (inp_mouse) inp_mouse->Unacquire();
    if (inp_keyboard) inp_keyboard->Unacquire();
  } else {
    if (inp_mouse) inp_mouse->Acquire();
    if (inp_keyboard) inp_keyboard->Acquire();
  }
}

int pk_inp_acquire_joy(int n) {
  if (!is_joystick_number(n) || !inp_joy[n]) {
    report(MSG_JOY_NONE);
    return 0;
  }
  if (FAILED(inp_joy[n]->Acquire())) {
    report(MSG_JOY_ACQUIRE);
    return 0;
  }
  return 1;
}

int pk_inp_read_joy(int n) {
  if (!is_joystick_number(n)) return 0;
  BYTE* row = inp_joy_tab[n];
  // Cleared before the device is touched, so each failure below leaves the joystick centred with
  // no button held.
  std::memset(row, 0, PK_INP_ROW);
  if (!inp_joy_count || !inp_joy[n]) return 0;
  HRESULT hr = inp_joy[n]->Poll();
  if (hr == DIERR_NOTACQUIRED || hr == DIERR_INPUTLOST) {
    // pk_inp_init and pk_inp_activate leave joysticks unacquired, so it happens here, without a
    // report on failure, and data comes with a later call.
    inp_joy[n]->Acquire();
    return 0;
  }
  if (FAILED(hr)) return 0;
  DIJOYSTATE state;
  hr = inp_joy[n]->GetDeviceState(sizeof state, &state);
  if (hr == DIERR_INPUTLOST) {
    pk_inp_acquire_joy(n);
    return 0;
  }
  if (FAILED(hr)) return 0;
  put_axis(row, PK_INP_JOY_UP, state.lY);
  put_axis(row, PK_INP_JOY_LEFT, state.lX);
  put_axis(row, PK_INP_JOY_Z_NEG, state.lZ);
  put_axis(row, PK_INP_JOY_RZ_NEG, state.lRz);
  // Codes 508 to 539 fill the rest of the row exactly: 8 direction bytes and 32 buttons make 40.
  for (int b = 0; b < 32; ++b)
    if (state.rgbButtons[b] & 0x80) row[PK_INP_JOY_BUTTON0 - PK_INP_JOY_FIRST + b] = PK_INP_HELD;
  return 1;
}

void pk_inp_set_mouse_mode(int mode) {
  if (mode == MOUSE_PER_FRAME || mode == MOUSE_ACCUMULATING) inp_mouse_mode = mode;
}

void pk_inp_set_mouse_directions(int value) {
  // Per-frame mode clears these bytes at each update, so presetting them makes sense only while
  // accumulating; a value of 0 starts a new sum.
  if (inp_mouse_mode != MOUSE_ACCUMULATING || !inp_mouse) return;
  for (int code = PK_INP_MOUSE_UP; code <= PK_INP_MOUSE_RIGHT; ++code)
    inp_mouse_tab[code - PK_INP_MOUSE_FIRST] = static_cast<BYTE>(value);
}

int pk_inp_paste(char* text, int buffer_size) {
  if (!text) return 0;
  int length = static_cast<int>(std::strlen(text));
  if (inp_paste_state != PASTE_ARMED) return length;
  // Marked done before the clipboard is tried, so a full buffer or a busy clipboard uses up the
  // key press as well.
  inp_paste_state = PASTE_DONE;
  // Room for the terminator stays.
  if (length >= buffer_size - 1 || !OpenClipboard(main_window())) return length;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    if (const char* clip = static_cast<const char*>(GlobalLock(data))) {
      // strncat writes a terminator after the count, hence the -1: a buffer of 16 holding 3
      // characters takes up to 12 more, 15 plus the terminator.
      std::strncat(text, clip, static_cast<size_t>(buffer_size - length - 1));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return static_cast<int>(std::strlen(text));
}

int pk_inp_paste_pending() { return inp_paste_state != PASTE_IDLE; }

int pk_inp_check_joy_calibration() {
  for (int n = 0; n < inp_joy_count; ++n) {
    if (!inp_joy[n]) continue;
    int count = 0;
    for (int i = 0; i < INP_CALIBRATION_READS; ++i) {
      pk_inp_read_joy(n);
      const BYTE* row = inp_joy_tab[n];
      if (row[PK_INP_JOY_UP - PK_INP_JOY_FIRST] || row[PK_INP_JOY_DOWN - PK_INP_JOY_FIRST]) ++count;
      if (row[PK_INP_JOY_LEFT - PK_INP_JOY_FIRST] || row[PK_INP_JOY_RIGHT - PK_INP_JOY_FIRST]) ++count;
    }
    // Each read counts once per axis pair that is off centre, so up to twice. Off centre on one
    // axis for 701 reads, or on both for 351, is enough to fail.
    if (count > INP_CALIBRATION_LIMIT) {
      pk_dsp_message_box(
          "Warning!  Your joystick appears to be uncalibrated!\nYou should either calibrate it or "
          "disable it.\n\nUntil your joystick is successfully calibrated, you will not be able to use "
          "the joystick with this program.",
          "Warning!", 0);
      // The slot becomes null but inp_joy_count stays, so the other joysticks keep their numbers.
      // Joysticks after this one aren't checked in this call.
      release_joystick(n);
      std::memset(inp_joy_tab[n], 0, PK_INP_ROW);
      return 0;
    }
  }
  return 1;
}

BYTE* pk_inp_state_address(int joystick, int code) {
  // The tables are static arrays, so an address stays valid for the whole run and the player layer
  // can keep it; the joystick number matters for joystick codes only.
  if (BYTE* b = current_byte(code)) return b;
  if (is_joy(code) && is_joystick_number(joystick)) return &inp_joy_tab[joystick][code - PK_INP_JOY_FIRST];
  return nullptr;
}
