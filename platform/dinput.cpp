// DirectInput stand-in. Bodies come with the SDL code.
#include "platform/dinput.h"

const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID IID_IDirectInputDevice2A = {0x5944E682, 0xC92E, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID DIPROP_RANGE = {1, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const GUID DIPROP_DEADZONE = {2, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 0, sizeof(DIMOUSESTATE), DIDEVTYPE_MOUSE};
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 0, 256, DIDEVTYPE_KEYBOARD};
const DIDATAFORMAT c_dfDIJoystick = {sizeof(DIDATAFORMAT), 0, sizeof(DIJOYSTATE), DIDEVTYPE_JOYSTICK};

HRESULT DirectInputCreateA(HINSTANCE, DWORD, LPDIRECTINPUT* out, void*) {
  if (out) *out = nullptr;
  return DIERR_GENERIC;
}
int pf_dinput_scan_code(int) { return 0; }
bool pf_dinput_mouse_captured() { return false; }
bool pf_mouse_buttons_swapped() { return false; }
