// DirectInput stand-in over SDL2.
//
// The keyboard and mouse state is kept from an SDL event watch, so events
// pushed into SDL's queue (injected input) count exactly like the window
// system's. The cooperative window's focus decides "in front": devices with
// foreground cooperation acquire only then, and lose their input when it
// leaves. Joysticks are SDL game controllers where SDL knows the device,
// plain SDL joysticks otherwise.
#include "platform/dinput.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/pf_dinput_internal.h"
#include "platform/pf_window.h"

// Keeps one shared picture of the keyboard and mouse, fed by event_watch as SDL events are pushed,
// and lets Device objects read it through a DirectInput-style interface. DirectInputCreateA starts
// SDL and returns a DirectInput, whose CreateDevice makes the devices. A device needs a data
// format and a cooperative level before Acquire, and must be acquired before GetDeviceState
// returns data. Joystick values are instead read directly from SDL and scaled per axis. Focus
// changes of the cooperative window move g_front, and losing focus takes foreground devices out of
// the acquired state until they are acquired again. The shared state and the device list are used
// under g_lock.
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID IID_IDirectInputDevice2A = {0x5944E682, 0xC92E, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID DIPROP_RANGE = {0x50464401, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
const GUID DIPROP_DEADZONE = {0x50464401, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
// In each of the three formats dwDataSize is the exact size GetDeviceState demands, and dwDevType
// must match the device's kind in SetDataFormat. The keyboard record is 256 bytes, one for each
// possible scan code.
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 0, sizeof(DIMOUSESTATE), DIDEVTYPE_MOUSE};
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 0, 256, DIDEVTYPE_KEYBOARD};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 0, sizeof(DIJOYSTATE), DIDEVTYPE_JOYSTICK};

namespace {

// Joystick instance GUIDs carry the SDL instance id in Data1 and this mark.
constexpr uint16_t kJoyGuidMark = 0x5344;
constexpr int kAxes = 6;  // X, Y, Z, Rx, Ry, Rz: the offsets DIJOFS_X..DIJOFS_RZ
constexpr Uint32 kJoySubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

// SDL scancode -> scan code. Keys without a scan code are left out.
struct ScanPair {
  SDL_Scancode sdl;
  uint8_t dik;
};
// Order matters where two SDL keys share one code: pf_dinput_sdl_scancode returns the first match.
// DIK_BACKSLASH therefore maps back to SDL_SCANCODE_BACKSLASH and not to SDL_SCANCODE_NONUSHASH,
// and DIK_SYSRQ to SDL_SCANCODE_PRINTSCREEN.
const ScanPair kScanTable[] = {
    {SDL_SCANCODE_ESCAPE, DIK_ESCAPE}, {SDL_SCANCODE_1, DIK_1}, {SDL_SCANCODE_2, DIK_2},
    {SDL_SCANCODE_3, DIK_3}, {SDL_SCANCODE_4, DIK_4}, {SDL_SCANCODE_5, DIK_5},
    {SDL_SCANCODE_6, DIK_6}, {SDL_SCANCODE_7, DIK_7}, {SDL_SCANCODE_8, DIK_8},
    {SDL_SCANCODE_9, DIK_9}, {SDL_SCANCODE_0, DIK_0}, {SDL_SCANCODE_MINUS, DIK_MINUS},
    {SDL_SCANCODE_EQUALS, DIK_EQUALS}, {SDL_SCANCODE_BACKSPACE, DIK_BACK},
    {SDL_SCANCODE_TAB, DIK_TAB}, {SDL_SCANCODE_Q, DIK_Q}, {SDL_SCANCODE_W, DIK_W},
    {SDL_SCANCODE_E, DIK_E}, {SDL_SCANCODE_R, DIK_R}, {SDL_SCANCODE_T, DIK_T},
    {SDL_SCANCODE_Y, DIK_Y}, {SDL_SCANCODE_U, DIK_U}, {SDL_SCANCODE_I, DIK_I},
    {SDL_SCANCODE_O, DIK_O}, {SDL_SCANCODE_P, DIK_P}, {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET},
    {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET}, {SDL_SCANCODE_RETURN, DIK_RETURN},
    {SDL_SCANCODE_LCTRL, DIK_LCONTROL}, {SDL_SCANCODE_A, DIK_A}, {SDL_SCANCODE_S, DIK_S},
    {SDL_SCANCODE_D, DIK_D}, {SDL_SCANCODE_F, DIK_F}, {SDL_SCANCODE_G, DIK_G},
    {SDL_SCANCODE_H, DIK_H}, {SDL_SCANCODE_J, DIK_J}, {SDL_SCANCODE_K, DIK_K},
    {SDL_SCANCODE_L, DIK_L}, {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON},
    {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE}, {SDL_SCANCODE_GRAVE, DIK_GRAVE},
    {SDL_SCANCODE_LSHIFT, DIK_LSHIFT}, {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH},
    // The ISO key left of Enter sends the same code as the backslash key.
    {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH}, {SDL_SCANCODE_Z, DIK_Z}, {SDL_SCANCODE_X, DIK_X},
    {SDL_SCANCODE_C, DIK_C}, {SDL_SCANCODE_V, DIK_V}, {SDL_SCANCODE_B, DIK_B},
    {SDL_SCANCODE_N, DIK_N}, {SDL_SCANCODE_M, DIK_M}, {SDL_SCANCODE_COMMA, DIK_COMMA},
    {SDL_SCANCODE_PERIOD, DIK_PERIOD}, {SDL_SCANCODE_SLASH, DIK_SLASH},
    {SDL_SCANCODE_RSHIFT, DIK_RSHIFT}, {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY},
    {SDL_SCANCODE_LALT, DIK_LMENU}, {SDL_SCANCODE_SPACE, DIK_SPACE},
    {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL}, {SDL_SCANCODE_F1, DIK_F1}, {SDL_SCANCODE_F2, DIK_F2},
    {SDL_SCANCODE_F3, DIK_F3}, {SDL_SCANCODE_F4, DIK_F4}, {SDL_SCANCODE_F5, DIK_F5},
    {SDL_SCANCODE_F6, DIK_F6}, {SDL_SCANCODE_F7, DIK_F7}, {SDL_SCANCODE_F8, DIK_F8},
    {SDL_SCANCODE_F9, DIK_F9}, {SDL_SCANCODE_F10, DIK_F10},
    {SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK}, {SDL_SCANCODE_SCROLLLOCK, DIK_SCROLL},
    {SDL_SCANCODE_KP_7, DIK_NUMPAD7}, {SDL_SCANCODE_KP_8, DIK_NUMPAD8},
    {SDL_SCANCODE_KP_9, DIK_NUMPAD9}, {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT},
    {SDL_SCANCODE_KP_4, DIK_NUMPAD4}, {SDL_SCANCODE_KP_5, DIK_NUMPAD5},
    {SDL_SCANCODE_KP_6, DIK_NUMPAD6}, {SDL_SCANCODE_KP_PLUS, DIK_ADD},
    {SDL_SCANCODE_KP_1, DIK_NUMPAD1}, {SDL_SCANCODE_KP_2, DIK_NUMPAD2},
    {SDL_SCANCODE_KP_3, DIK_NUMPAD3}, {SDL_SCANCODE_KP_0, DIK_NUMPAD0},
    {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL}, {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102},
    {SDL_SCANCODE_F11, DIK_F11}, {SDL_SCANCODE_F12, DIK_F12}, {SDL_SCANCODE_F13, DIK_F13},
    {SDL_SCANCODE_F14, DIK_F14}, {SDL_SCANCODE_F15, DIK_F15},
    {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA}, {SDL_SCANCODE_INTERNATIONAL1, DIK_ABNT_C1},
    {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT}, {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT},
    {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN}, {SDL_SCANCODE_KP_EQUALS, DIK_NUMPADEQUALS},
    {SDL_SCANCODE_AUDIOPREV, DIK_PREVTRACK}, {SDL_SCANCODE_AUDIONEXT, DIK_NEXTTRACK},
    {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER}, {SDL_SCANCODE_RCTRL, DIK_RCONTROL},
    {SDL_SCANCODE_MUTE, DIK_MUTE}, {SDL_SCANCODE_AUDIOMUTE, DIK_MUTE},
    {SDL_SCANCODE_CALCULATOR, DIK_CALCULATOR}, {SDL_SCANCODE_AUDIOPLAY, DIK_PLAYPAUSE},
    {SDL_SCANCODE_AUDIOSTOP, DIK_MEDIASTOP}, {SDL_SCANCODE_VOLUMEDOWN, DIK_VOLUMEDOWN},
    {SDL_SCANCODE_VOLUMEUP, DIK_VOLUMEUP}, {SDL_SCANCODE_AC_HOME, DIK_WEBHOME},
    {SDL_SCANCODE_KP_COMMA, DIK_NUMPADCOMMA}, {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE},
    {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ}, {SDL_SCANCODE_SYSREQ, DIK_SYSRQ},
    {SDL_SCANCODE_RALT, DIK_RMENU}, {SDL_SCANCODE_PAUSE, DIK_PAUSE},
    {SDL_SCANCODE_HOME, DIK_HOME}, {SDL_SCANCODE_UP, DIK_UP}, {SDL_SCANCODE_PAGEUP, DIK_PRIOR},
    {SDL_SCANCODE_LEFT, DIK_LEFT}, {SDL_SCANCODE_RIGHT, DIK_RIGHT}, {SDL_SCANCODE_END, DIK_END},
    {SDL_SCANCODE_DOWN, DIK_DOWN}, {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
    {SDL_SCANCODE_INSERT, DIK_INSERT}, {SDL_SCANCODE_DELETE, DIK_DELETE},
    {SDL_SCANCODE_LGUI, DIK_LWIN}, {SDL_SCANCODE_RGUI, DIK_RWIN},
    {SDL_SCANCODE_APPLICATION, DIK_APPS}, {SDL_SCANCODE_POWER, DIK_POWER},
    {SDL_SCANCODE_SLEEP, DIK_SLEEP}, {SDL_SCANCODE_AC_SEARCH, DIK_WEBSEARCH},
    {SDL_SCANCODE_AC_BOOKMARKS, DIK_WEBFAVORITES}, {SDL_SCANCODE_AC_REFRESH, DIK_WEBREFRESH},
    {SDL_SCANCODE_AC_STOP, DIK_WEBSTOP}, {SDL_SCANCODE_AC_FORWARD, DIK_WEBFORWARD},
    {SDL_SCANCODE_AC_BACK, DIK_WEBBACK}, {SDL_SCANCODE_COMPUTER, DIK_MYCOMPUTER},
    {SDL_SCANCODE_MAIL, DIK_MAIL}, {SDL_SCANCODE_MEDIASELECT, DIK_MEDIASELECT},
};

// Turns the pair list into an array indexed by SDL scancode, so each key event costs one lookup.
// Entries not in the list stay 0, which means "no scan code".
struct ScanMap {
  uint8_t to_dik[SDL_NUM_SCANCODES] = {};
  ScanMap() {
    for (const ScanPair& p : kScanTable) to_dik[p.sdl] = p.dik;
  }
};
const ScanMap& scan_map() {
  // A function-local static is built once, on first use, and the language makes that safe when
  // several threads arrive together, as they may through event_watch.
  static const ScanMap map;
  return map;
}

class Device;

// Process-wide state fed by the event watch. Guarded by g_lock: SDL calls
// watches on whichever thread pushes an event.
std::recursive_mutex g_lock;
// One window serves all devices: the latest SetCooperativeLevel call with a window that resolves
// to an SDL window sets it, whichever device made the call.
Uint32 g_window_id = 0;  // the cooperative window's SDL id; 0: none (any focus event counts)
bool g_front = true;     // the cooperative window has the keyboard focus
// Indexed by scan code, 0x80 while held and 0 otherwise. Kept up to date whether or not a keyboard
// device is acquired.
BYTE g_keys[256];
// Movement summed since the last mouse read or acquisition. All mouse devices share these totals,
// so a read through one of them takes the movement away from the others.
LONG g_dx, g_dy, g_dz;
BYTE g_buttons[4];
bool g_swapped = false;
// Pointers without ownership: the Device constructor adds itself and the final Release removes it,
// both under g_lock.
std::vector<Device*> g_devices;
int g_objects = 0;  // live DirectInput objects

// Mouse buttons in DirectInput's physical order from SDL's numbering.
int physical_button(Uint8 sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    // DIMOUSESTATE has room for four buttons, so further ones get -1 and event_watch drops them.
    default: return -1;
  }
}

void lose_foreground_devices();
bool mouse_acquired_locked();

// Runs inside SDL's event push, possibly on another thread, so each case takes g_lock before it
// touches shared state. It only observes: SDL ignores the return value of a watch, and the event
// still goes on to the queue.
int SDLCALL event_watch(void*, SDL_Event* e) {
  switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      int code = pf_dinput_scan_code(e->key.keysym.scancode);
      if (!code) break;
      std::lock_guard<std::recursive_mutex> hold(g_lock);
      // A release is taken even without focus, so a key cannot stay stuck down. A press counts
      // only while the window is in front, which keeps typing meant for another window out of the
      // state.
      if (e->type == SDL_KEYUP) g_keys[code] = 0;
      else if (g_front) g_keys[code] = 0x80;
      break;
    }
    case SDL_MOUSEMOTION: {
      std::lock_guard<std::recursive_mutex> hold(g_lock);
      // Without an acquired mouse, movement is dropped and not saved up for a later read.
      if (mouse_acquired_locked()) {
        g_dx += e->motion.xrel;
        g_dy += e->motion.yrel;
      }
      break;
    }
    case SDL_MOUSEWHEEL: {
      std::lock_guard<std::recursive_mutex> hold(g_lock);
      if (mouse_acquired_locked()) {
        LONG notches = e->wheel.y;
        // SDL negates the wheel value when the system's scrolling is reversed, so this undoes it.
        // A flipped y of -2 becomes 2 notches and adds 240 to g_dz.
        if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        g_dz += notches * 120;
      }
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      int b = physical_button(e->button.button);
      if (b < 0) break;
      std::lock_guard<std::recursive_mutex> hold(g_lock);
      if (e->type == SDL_MOUSEBUTTONUP) g_buttons[b] = 0;
      else if (g_front) g_buttons[b] = 0x80;
      break;
    }
    case SDL_WINDOWEVENT: {
      Uint8 what = e->window.event;
      if (what != SDL_WINDOWEVENT_FOCUS_GAINED && what != SDL_WINDOWEVENT_FOCUS_LOST) break;
      std::lock_guard<std::recursive_mutex> hold(g_lock);
      // Once a cooperative window is known, focus changes of the program's other windows must not
      // affect the devices.
      if (g_window_id && e->window.windowID != g_window_id) break;
      if (what == SDL_WINDOWEVENT_FOCUS_GAINED) {
        // Gaining focus only makes Acquire possible again; devices that lost their input stay
        // unacquired until their owner calls it.
        g_front = true;
      } else {
        g_front = false;
        lose_foreground_devices();
      }
      break;
    }
    default: break;
  }
  return 0;
}

// Starts the SDL parts the stand-in needs (events, and joysticks when asked)
// and makes sure the event watch is installed exactly once. Returns false
// when SDL cannot start them.
bool sdl_start(Uint32 extra) {
  if (SDL_InitSubSystem(SDL_INIT_EVENTS | extra) != 0) return false;
  // SDL does not check for duplicates when a watch is added. Removing it first keeps repeated
  // starts from installing it twice, which would count every mouse movement double.
  SDL_DelEventWatch(event_watch, nullptr);
  SDL_AddEventWatch(event_watch, nullptr);
  return true;
}
// SDL counts starts per subsystem, so each successful sdl_start needs one sdl_stop with the same
// flags.
void sdl_stop(Uint32 extra) { SDL_QuitSubSystem(SDL_INIT_EVENTS | extra); }

// Scales a raw SDL axis value into the range with the dead zone (0..10000 of
// each half), linearly from the dead zone's edge to the range's ends.
LONG scale_axis(int raw, LONG lo, LONG hi, DWORD dead_zone) {
  long long center = ((long long)lo + hi) / 2;
  long long half = raw < 0 ? 32768 : 32767;
  long long mag = raw < 0 ? -(long long)raw : raw;
  long long dz = half * std::min<DWORD>(dead_zone, 10000) / 10000;
  // This also guards the division below: a dead zone of 10000 makes dz equal to half, and then
  // every raw value returns here before half - dz could be a zero divisor.
  if (mag <= dz) return (LONG)center;
  long long span = raw < 0 ? center - lo : hi - center;
  long long out = (mag - dz) * span / (half - dz);
  return (LONG)(raw < 0 ? center - out : center + out);
}

// One mouse, keyboard or joystick, as chosen by kind_. It is unacquired, acquired, or unacquired
// with lost_ set; the last two differ from the first in what GetDeviceState and Poll return.
// Format and cooperative level can change only while it is not acquired, and it destroys itself on
// the last Release.
class Device final : public IDirectInputDevice2A {
 public:
  Device(DWORD kind) : kind_(kind) {
    for (int i = 0; i < kAxes; ++i) {
      lo_[i] = 0;
      hi_[i] = 65535;
      dead_[i] = 0;
    }
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_devices.push_back(this);
  }

  // Finds the joystick by instance id, because SDL's device indexes shift when something is
  // plugged in or removed. The joystick lock keeps the index valid between the comparison and the
  // open. Returns false if the device has gone; the caller must then still call Release, which
  // undoes the SDL start recorded in joy_started_.
  bool open_joystick(SDL_JoystickID id) {
    if (!sdl_start(kJoySubsystems)) return false;
    joy_started_ = true;
    SDL_LockJoysticks();
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) != id) continue;
      if (SDL_IsGameController(i)) {
        pad_ = SDL_GameControllerOpen(i);
        if (pad_) joy_ = SDL_GameControllerGetJoystick(pad_);
      }
      // Reached with joy_ null both for plain joysticks and for a controller that failed to open
      // as one, so the latter still gets a chance as a plain joystick.
      if (!joy_) joy_ = SDL_JoystickOpen(i);
      break;
    }
    SDL_UnlockJoysticks();
    return joy_ != nullptr;
  }

  ULONG Release() override {
    if (--refs_ > 0) return refs_;
    {
      // The device leaves g_devices before anything is closed or deleted, since event_watch may
      // walk that list from another thread.
      std::lock_guard<std::recursive_mutex> hold(g_lock);
      release_capture();
      g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), this), g_devices.end());
    }
    // The controller owns the joystick handle taken from it, so closing pad_ covers joy_ too.
    // Closing joy_ as well would close it twice.
    if (pad_) SDL_GameControllerClose(pad_);
    else if (joy_) SDL_JoystickClose(joy_);
    if (joy_started_) sdl_stop(kJoySubsystems);
    delete this;
    return 0;
  }

  HRESULT QueryInterface(REFIID iid, LPVOID* out) override {
    if (!out) return DIERR_INVALIDPARAM;
    if (iid == IID_IDirectInputDevice2A) {
      // The caller receives a counted reference and must Release it separately from the pointer it
      // asked through.
      ++refs_;
      *out = static_cast<IDirectInputDevice2A*>(this);
      return DI_OK;
    }
    *out = nullptr;
    return DIERR_NOINTERFACE;
  }

  HRESULT GetCapabilities(DIDEVCAPS* caps) override {
    if (!caps || caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
    caps->dwFlags = 1;  // attached
    caps->dwDevType = kind_;
    caps->dwPOVs = 0;
    switch (kind_) {
      case DIDEVTYPE_MOUSE: caps->dwAxes = 3; caps->dwButtons = 4; break;
      case DIDEVTYPE_KEYBOARD: caps->dwAxes = 0; caps->dwButtons = 256; break;
      default:
        // A controller reports no POV because SDL presents its directional pad as ordinary
        // buttons.
        if (pad_) {
          caps->dwAxes = SDL_CONTROLLER_AXIS_MAX;
          caps->dwButtons = SDL_CONTROLLER_BUTTON_MAX;
        } else {
          // SDL returns a negative count on error; max turns that into 0 before it could become a
          // huge unsigned number.
          caps->dwAxes = std::max(0, SDL_JoystickNumAxes(joy_));
          caps->dwButtons = std::max(0, SDL_JoystickNumButtons(joy_));
          caps->dwPOVs = std::max(0, SDL_JoystickNumHats(joy_));
        }
        // Limited to what DIJOYSTATE can carry: six axes and 32 buttons.
        caps->dwAxes = std::min<DWORD>(caps->dwAxes, kAxes);
        caps->dwButtons = std::min<DWORD>(caps->dwButtons, 32);
        break;
    }
    return DI_OK;
  }

  HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
    if (!format || format->dwDevType != kind_) return DIERR_INVALIDPARAM;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (acquired_) return DIERR_ACQUIRED;
    // Only the pointer is kept, so the format must outlive the device, as the c_df constants do.
    format_ = format;
    return DI_OK;
  }

  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
    bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
    bool fore = flags & DISCL_FOREGROUND, back = flags & DISCL_BACKGROUND;
    // Exactly one flag of each pair is required: setting both or neither makes the two bools equal
    // and is refused. An accepted flags value is therefore never 0, which lets Acquire read 0 as
    // "level not set".
    if (exclusive == shared || fore == back) return DIERR_INVALIDPARAM;
    // The keyboard cannot be taken exclusively in the background.
    if (kind_ == DIDEVTYPE_KEYBOARD && exclusive) return DIERR_UNSUPPORTED;
    SDL_Window* sdl = window ? pf_window_sdl(window) : nullptr;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (acquired_) return DIERR_ACQUIRED;
    flags_ = flags;
    window_ = sdl;
    if (sdl) {
      g_window_id = SDL_GetWindowID(sdl);
      // Focus is asked for directly, because a window that already has it will send no further
      // focus event.
      g_front = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_INPUT_FOCUS) != 0;
    }
    return DI_OK;
  }

  HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) override {
    if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
    if (kind_ != DIDEVTYPE_JOYSTICK) return DIERR_UNSUPPORTED;
    int first = 0, last = kAxes - 1;
    if (header->dwHow == DIPH_BYOFFSET) {
      // Axis offsets are multiples of 4 in DIJOYSTATE order, so DIJOFS_RZ (20) selects axis 5,
      // while 24 would be axis 6 and is refused. With DIPH_DEVICE the whole span 0 to 5 is set.
      if (header->dwObj % 4 != 0 || header->dwObj / 4 >= (DWORD)kAxes) return DIERR_INVALIDPARAM;
      first = last = (int)(header->dwObj / 4);
    } else if (header->dwHow != DIPH_DEVICE || header->dwObj != 0) {
      return DIERR_INVALIDPARAM;
    }
    // The header is the first member of both property records, so once dwSize confirms which
    // record was passed, the pointer can be read as that record.
    if (property == DIPROP_RANGE) {
      if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
      const DIPROPRANGE* r = reinterpret_cast<const DIPROPRANGE*>(header);
      if (r->lMin >= r->lMax) return DIERR_INVALIDPARAM;
      for (int a = first; a <= last; ++a) {
        lo_[a] = r->lMin;
        hi_[a] = r->lMax;
      }
      return DI_OK;
    }
    if (property == DIPROP_DEADZONE) {
      if (header->dwSize != sizeof(DIPROPDWORD)) return DIERR_INVALIDPARAM;
      const DIPROPDWORD* d = reinterpret_cast<const DIPROPDWORD*>(header);
      if (d->dwData > 10000) return DIERR_INVALIDPARAM;
      for (int a = first; a <= last; ++a) dead_[a] = d->dwData;
      return DI_OK;
    }
    return DIERR_UNSUPPORTED;
  }

  // Fails until both a format and a cooperative level are set. A foreground device is refused
  // while the window is not in front, so callers can simply try again after DIERR_OTHERAPPHASPRIO.
  // Acquiring twice gives DI_NOEFFECT, which still counts as success. Keys and buttons are not
  // cleared, so one already held reads as held at once.
  HRESULT Acquire() override {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!format_ || !flags_) return DIERR_INVALIDPARAM;
    if (acquired_) return DI_NOEFFECT;
    if ((flags_ & DISCL_FOREGROUND) && !g_front) return DIERR_OTHERAPPHASPRIO;
    if (joy_ && !SDL_JoystickGetAttached(joy_)) return DIERR_GENERIC;
    acquired_ = true;
    lost_ = false;
    if (kind_ == DIDEVTYPE_MOUSE) {
      // Movement counts from the acquisition on.
      g_dx = g_dy = g_dz = 0;
      if ((flags_ & DISCL_EXCLUSIVE) && window_) SDL_SetRelativeMouseMode(SDL_TRUE);
    }
    return DI_OK;
  }

  HRESULT Unacquire() override {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!acquired_) return DI_NOEFFECT;
    acquired_ = false;
    release_capture();
    return DI_OK;
  }

  HRESULT GetDeviceState(DWORD size, LPVOID data) override {
    if (!data) return DIERR_INVALIDPARAM;
    // Pumping runs event_watch, so this read includes input that had arrived but was not yet
    // collected. It may also deliver a loss of focus, which is why acquired_ is checked only
    // afterwards.
    if (kind_ != DIDEVTYPE_JOYSTICK && SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // The caller's size must equal the format's record size: 256 for the keyboard, 16 for the
    // mouse, 80 for a joystick.
    if (!format_ || size != format_->dwDataSize) return DIERR_INVALIDPARAM;
    if (joy_ && acquired_ && !SDL_JoystickGetAttached(joy_)) lose();
    // lost_ separates a device that lost its input, which the caller should acquire again, from
    // one that was never acquired or was given up on purpose.
    if (!acquired_) return lost_ ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
    switch (kind_) {
      case DIDEVTYPE_KEYBOARD: std::memcpy(data, g_keys, 256); break;
      case DIDEVTYPE_MOUSE: {
        DIMOUSESTATE* m = static_cast<DIMOUSESTATE*>(data);
        m->lX = g_dx;
        m->lY = g_dy;
        m->lZ = g_dz;
        std::memcpy(m->rgbButtons, g_buttons, 4);
        // Movement is relative, so each read starts a new count; the buttons are states and stay
        // as they are.
        g_dx = g_dy = g_dz = 0;
        break;
      }
      default: read_joystick(static_cast<DIJOYSTATE*>(data)); break;
    }
    return DI_OK;
  }

  HRESULT Poll() override {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!acquired_) return lost_ ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
    if (!joy_) return DI_NOEFFECT;
    // GetDeviceState does not pump for joysticks, so this call is what refreshes the axis and
    // button values it reads afterwards.
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(joy_)) {
      lose();
      return DIERR_INPUTLOST;
    }
    return DI_OK;
  }

  // The window went away from the front: the device is no longer acquired
  // and its next read reports lost input.
  void lose() {
    // Does nothing when not acquired, so lost_ is never set on a device that had no input to lose.
    // Callers hold g_lock.
    if (!acquired_) return;
    acquired_ = false;
    lost_ = true;
    release_capture();
  }
  bool foreground() const { return flags_ & DISCL_FOREGROUND; }
  bool captures_mouse() const {
    return kind_ == DIDEVTYPE_MOUSE && acquired_ && (flags_ & DISCL_EXCLUSIVE);
  }
  bool is_acquired_mouse() const { return kind_ == DIDEVTYPE_MOUSE && acquired_; }

 private:
  ~Device() = default;

  // Undoes the relative mouse mode that Acquire turns on for an exclusive mouse with a window. It
  // runs under g_lock, and SDL may push events from this call straight into event_watch on the
  // same thread, which is one reason the lock has to be recursive.
  void release_capture() {
    if (kind_ == DIDEVTYPE_MOUSE && (flags_ & DISCL_EXCLUSIVE) && window_)
      SDL_SetRelativeMouseMode(SDL_FALSE);
  }

  // Collects raw values into slots ordered X, Y, Z, Rx, Ry, Rz, then scales each present slot with
  // its own range and dead zone. Expects an open joystick and g_lock held.
  void read_joystick(DIJOYSTATE* js) {
    std::memset(js, 0, sizeof(*js));
    int raw[kAxes] = {};
    bool present[kAxes] = {};
    if (pad_) {
      for (bool& p : present) p = true;
      raw[0] = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTX);
      raw[1] = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTY);
      raw[2] = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_RIGHTX);
      // SDL reports triggers from 0 to 32767, so a released trigger reads as the centre of the
      // range and a pulled one moves only through the upper half.
      raw[3] = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
      raw[4] = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
      raw[5] = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_RIGHTY);
      for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 32; ++b)
        js->rgbButtons[b] = SDL_GameControllerGetButton(pad_, (SDL_GameControllerButton)b) ? 0x80 : 0;
    } else {
      // Raw axes 0..3 are X, Y, Z and Rz, the layout of most sticks; 4 and 5
      // the rotations about X and Y.
      static const int kSlot[kAxes] = {0, 1, 2, 5, 3, 4};
      // If SDL returns a negative count on error, the loop does not run and every axis reads 0.
      int axes = std::min(SDL_JoystickNumAxes(joy_), kAxes);
      for (int a = 0; a < axes; ++a) {
        raw[kSlot[a]] = SDL_JoystickGetAxis(joy_, a);
        present[kSlot[a]] = true;
      }
      int buttons = std::min(SDL_JoystickNumButtons(joy_), 32);
      for (int b = 0; b < buttons; ++b) js->rgbButtons[b] = SDL_JoystickGetButton(joy_, b) ? 0x80 : 0;
    }
    LONG* out[kAxes] = {&js->lX, &js->lY, &js->lZ, &js->lRx, &js->lRy, &js->lRz};
    // Axes the device lacks read 0.
    for (int a = 0; a < kAxes; ++a) *out[a] = present[a] ? scale_axis(raw[a], lo_[a], hi_[a], dead_[a]) : 0;
    for (DWORD& pov : js->rgdwPOV) pov = 0xFFFFFFFFu;  // centred
  }

  DWORD kind_;
  int refs_ = 1;
  const DIDATAFORMAT* format_ = nullptr;
  DWORD flags_ = 0;
  SDL_Window* window_ = nullptr;
  // Changes only under g_lock, since event_watch can clear it from another thread through lose.
  bool acquired_ = false;
  bool lost_ = false;
  bool joy_started_ = false;
  // Borrowed from pad_ when that is set, otherwise opened and closed by this device. Null for
  // mouse and keyboard.
  SDL_Joystick* joy_ = nullptr;
  SDL_GameController* pad_ = nullptr;
  // Output range per axis, 0..65535 until SetProperty changes it; SetProperty keeps lo_ below hi_.
  LONG lo_[kAxes], hi_[kAxes];
  DWORD dead_[kAxes];
};

// Called by event_watch with g_lock held. Background devices stay acquired, but they share the
// cleared state, so they too see every key and button as released.
void lose_foreground_devices() {
  for (Device* d : g_devices)
    if (d->foreground()) d->lose();
  std::memset(g_keys, 0, sizeof g_keys);
  std::memset(g_buttons, 0, sizeof g_buttons);
  g_dx = g_dy = g_dz = 0;
}

// The caller must already hold g_lock, as the walk over g_devices needs it.
bool mouse_acquired_locked() {
  for (Device* d : g_devices)
    if (d->is_acquired_mouse()) return true;
  return false;
}

// The factory for devices. It holds one SDL start, made by DirectInputCreateA, and gives it back
// on the last Release; joysticks_ records which subsystems that start covered. It does not track
// its devices, and each joystick device holds an SDL start of its own.
class DirectInput final : public IDirectInputA {
 public:
  explicit DirectInput(bool joysticks) : joysticks_(joysticks) {}

  ULONG Release() override {
    if (--refs_ > 0) return refs_;
    {
      std::lock_guard<std::recursive_mutex> hold(g_lock);
      --g_objects;
    }
    sdl_stop(joysticks_ ? kJoySubsystems : 0);
    delete this;
    return 0;
  }

  HRESULT CreateDevice(REFGUID guid, IDirectInputDeviceA** device, void* outer) override {
    if (!device) return DIERR_INVALIDPARAM;
    *device = nullptr;
    if (outer) return DIERR_NOINTERFACE;
    Device* d = nullptr;
    if (guid == GUID_SysMouse) {
      d = new Device(DIDEVTYPE_MOUSE);
    } else if (guid == GUID_SysKeyboard) {
      // Mouse and keyboard need no opening, since they read the shared state. A joystick GUID is
      // recognised by its mark, and its Data1 leads back to the SDL instance id that EnumDevices
      // stored there.
      d = new Device(DIDEVTYPE_KEYBOARD);
    } else if (guid.Data2 == kJoyGuidMark) {
      d = new Device(DIDEVTYPE_JOYSTICK);
      if (!d->open_joystick((SDL_JoystickID)guid.Data1)) {
        // Release deletes the half-built device, which also takes it out of g_devices and returns
        // its SDL start.
        d->Release();
        return DIERR_DEVICENOTREG;
      }
    } else {
      return DIERR_DEVICENOTREG;
    }
    *device = d;
    return DI_OK;
  }

  HRESULT EnumDevices(DWORD type, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref,
                      DWORD) override {
    if (!callback) return DIERR_INVALIDPARAM;
    // Only joysticks are listed.
    if ((type != 0 && type != DIDEVTYPE_JOYSTICK) || !joysticks_) return DI_OK;
    // Take the list first: the callback opens devices.
    std::vector<DIDEVICEINSTANCEA> found;
    SDL_LockJoysticks();
    for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i) {
      DIDEVICEINSTANCEA inst{};
      inst.dwSize = sizeof inst;
      inst.guidInstance.Data1 = (uint32_t)SDL_JoystickGetDeviceInstanceID(i);
      inst.guidInstance.Data2 = kJoyGuidMark;
      SDL_JoystickGUID g = SDL_JoystickGetDeviceGUID(i);
      // The 16-byte SDL GUID is split, the first half going into the instance GUID and the second
      // into the product GUID.
      std::memcpy(inst.guidInstance.Data4, g.data, 8);
      inst.guidProduct.Data2 = kJoyGuidMark;
      std::memcpy(inst.guidProduct.Data4, g.data + 8, 8);
      inst.dwDevType = DIDEVTYPE_JOYSTICK;
      const char* name = SDL_JoystickNameForIndex(i);
      SDL_strlcpy(inst.tszInstanceName, name ? name : "Joystick", sizeof inst.tszInstanceName);
      SDL_strlcpy(inst.tszProductName, name ? name : "Joystick", sizeof inst.tszProductName);
      found.push_back(inst);
    }
    SDL_UnlockJoysticks();
    // The records live only in this local list, so a callback must copy what it wants to keep.
    // Stopping early still returns DI_OK, as does finding nothing.
    for (const DIDEVICEINSTANCEA& inst : found)
      if (callback(&inst, ref) == DIENUM_STOP) break;
    return DI_OK;
  }

 private:
  ~DirectInput() = default;
  int refs_ = 1;
  bool joysticks_;
};

}  // namespace

HRESULT DirectInputCreateA(HINSTANCE, DWORD version, LPDIRECTINPUT* out, void* outer) {
  if (!out) return DIERR_INVALIDPARAM;
  *out = nullptr;
  if (outer) return DIERR_NOINTERFACE;
  // Callers built for 0x0500 or lower are accepted; 0x0501 is refused.
  if (version > DIRECTINPUT_VERSION) return DIERR_OLDDIRECTINPUTVERSION;
  // Without SDL's joysticks the keyboard and mouse still work.
  bool joysticks = sdl_start(kJoySubsystems);
  // If the start with joysticks fails, events alone are tried. The object then has joysticks_
  // false, so EnumDevices lists nothing and Release stops only what was started.
  if (!joysticks && !sdl_start(0)) return DIERR_GENERIC;
  {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // The count goes up on every call, but the state is reset only for the first live object with
    // no device left over from an earlier one. Such a device may still depend on the window and
    // the held keys.
    if (g_objects++ == 0 && g_devices.empty()) {
      // A fresh start: no window known yet, nothing held.
      g_window_id = 0;
      g_front = true;
      std::memset(g_keys, 0, sizeof g_keys);
      std::memset(g_buttons, 0, sizeof g_buttons);
      g_dx = g_dy = g_dz = 0;
    }
  }
  *out = new DirectInput(joysticks);
  return DI_OK;
}

int pf_dinput_scan_code(int sdl_scancode) {
  // Keeps the array index in range and treats 0, SDL's unknown key, as having no scan code.
  if (sdl_scancode <= 0 || sdl_scancode >= SDL_NUM_SCANCODES) return 0;
  return scan_map().to_dik[sdl_scancode];
}

// The reverse of pf_dinput_scan_code by linear search, returning 0 when no table entry has the
// code. For codes shared by two keys the earlier entry wins.
int pf_dinput_sdl_scancode(int scan_code) {
  if (scan_code <= 0 || scan_code > 255) return 0;
  for (const ScanPair& p : kScanTable)
    if (p.dik == scan_code) return p.sdl;
  return 0;
}

bool pf_dinput_mouse_captured() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  for (Device* d : g_devices)
    if (d->captures_mouse()) return true;
  return false;
}

bool pf_mouse_buttons_swapped() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return g_swapped;
}

// Changes only what pf_mouse_buttons_swapped reports; g_buttons keeps the physical order either
// way.
void pf_dinput_set_mouse_swap(bool swapped) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  g_swapped = swapped;
}

uint32_t pf_dinput_window_id() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return g_window_id;
}

// Gives other platform code the same counted start as the devices use, with the event watch
// installed. Each success needs one pf_dinput_sdl_stop with the same argument.
bool pf_dinput_sdl_start(bool joysticks) { return sdl_start(joysticks ? kJoySubsystems : 0); }
void pf_dinput_sdl_stop(bool joysticks) { sdl_stop(joysticks ? kJoySubsystems : 0); }
