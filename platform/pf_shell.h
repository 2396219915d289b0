// Shell-folder lookup: the loadable-library calls and SHGetFolderPathA.
//
// The library calls of the lookup, in the shape of LoadLibraryA,
// GetProcAddress and FreeLibrary: the only libraries known are "shell32.dll"
// and "SHFolder.dll", each offering "SHGetFolderPathA"; every other library
// name finds none. The user's application-data folder (CSIDL_APPDATA) is
// $XDG_DATA_HOME, else $HOME/.local/share, given in backslash form without a
// trailing backslash.
#pragma once

#include "platform/win_base.h"
#include "platform/win_kernel.h"

#define CSIDL_APPDATA 0x001a
#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005L)
#endif

typedef HRESULT (*PFN_SHGETFOLDERPATHA)(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);

HMODULE pf_shell_load_library(LPCSTR name);  // null when the library is unknown
FARPROC pf_shell_get_proc_address(HMODULE module, LPCSTR name);
BOOL pf_shell_free_library(HMODULE module);

// Lets a test take the lookup away, as on an older system.
enum pf_shell_mode {
  PF_SHELL_NORMAL = 0,       // shell32.dll offers the function
  PF_SHELL_SHFOLDER_ONLY,    // only SHFolder.dll offers it
  PF_SHELL_NO_FUNCTION,      // neither library offers it
  PF_SHELL_CALL_FAILS,       // the function is there but fails
};
void pf_shell_set_mode(pf_shell_mode mode);
