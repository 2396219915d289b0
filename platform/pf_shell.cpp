#include "platform/pf_shell.h"

#include <strings.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/pf_file.h"

// Module handles are only compared, never looked into: two distinct
// addresses stand for the two libraries.
static char g_shell32;
static char g_shfolder;
static std::atomic<int> g_mode{PF_SHELL_NORMAL};

void pf_shell_set_mode(pf_shell_mode mode) { g_mode = mode; }

static HRESULT sh_get_folder_path(HWND, int folder, HANDLE, DWORD, LPSTR path) {
  if (!path) return E_FAIL;
  path[0] = 0;
  if (g_mode == PF_SHELL_CALL_FAILS || folder != CSIDL_APPDATA) return E_FAIL;
  std::string dir;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (xdg && xdg[0] == '/') {
    dir = xdg;
  } else if (home && home[0] == '/') {
    dir = std::string(home) + "/.local/share";
  } else {
    return E_FAIL;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The folder is the user's own and always there on the original system.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir, ec)) return E_FAIL;
  return pf_path_from_os(dir.c_str(), path, MAX_PATH) ? S_OK : E_FAIL;
}

HMODULE pf_shell_load_library(LPCSTR name) {
  if (!name) return nullptr;
  if (strcasecmp(name, "shell32.dll") == 0) return reinterpret_cast<HMODULE>(&g_shell32);
  if (strcasecmp(name, "SHFolder.dll") == 0) return reinterpret_cast<HMODULE>(&g_shfolder);
  return nullptr;
}

FARPROC pf_shell_get_proc_address(HMODULE module, LPCSTR name) {
  bool known = module == reinterpret_cast<HMODULE>(&g_shell32) ||
               module == reinterpret_cast<HMODULE>(&g_shfolder);
  if (!known || !name || std::string(name) != "SHGetFolderPathA") return nullptr;
  int mode = g_mode;
  if (mode == PF_SHELL_NO_FUNCTION) return nullptr;
  if (mode == PF_SHELL_SHFOLDER_ONLY && module != reinterpret_cast<HMODULE>(&g_shfolder)) return nullptr;
  return reinterpret_cast<FARPROC>(&sh_get_folder_path);
}

BOOL pf_shell_free_library(HMODULE module) { return module ? TRUE : FALSE; }
