// Per-user folder, the settings file's path and its creation at first start.
#include <cstring>

#include "core/io_internal.h"
#include "core/pk_mem.h"
#include "platform/pf_file.h"
#include "platform/pf_shell.h"

// The per-user folder followed by the settings name: the full settings path,
// kept for use after the file layer has ended.
static char g_settings_path[PK_IO_PATH_MAX];
// The settings path in the U3 folder, kept at the layer's end.
static char g_u3_settings_path[PK_IO_PATH_MAX];
static bool g_had_u3 = false, g_had_user = false;
// Cached while the layer runs (a tracked text).
static char* g_cached_path = nullptr;
// The name given to pk_io_init_user_dir, when the start-up record has none.
static char g_given_name[PK_IO_PATH_MAX];

static const char* settings_name() {
  const PK_IO_INIT* r = io_record();
  if (r && r->settings_name && r->settings_name[0]) return r->settings_name;
  return g_given_name[0] ? g_given_name : nullptr;
}

void io_forget_settings_path() {
  io_free(g_cached_path);
  g_cached_path = nullptr;
}

void io_reset_settings_paths() {
  io_forget_settings_path();
  g_settings_path[0] = 0;
  g_u3_settings_path[0] = 0;
  g_given_name[0] = 0;
  g_had_u3 = g_had_user = false;
}

// Characters a folder name of the title may not hold.
static bool replaced_in_title(char c) {
  return std::strchr("\"&'*:?\\`", c) != nullptr && c != 0;
}

void pk_io_init_user_dir(const char* settings_name_given, const char* title) {
  io_join(g_given_name, sizeof g_given_name, settings_name_given, nullptr);
  // A path made before the folder was known would name the wrong file.
  io_forget_settings_path();

  HMODULE lib = LoadLibraryA("shell32.dll");
  FARPROC fn = lib ? GetProcAddress(lib, "SHGetFolderPathA") : nullptr;
  if (!fn) {
    if (lib) FreeLibrary(lib);
    lib = LoadLibraryA("SHFolder.dll");
    fn = lib ? GetProcAddress(lib, "SHGetFolderPathA") : nullptr;
  }
  if (!fn) {
    if (lib) FreeLibrary(lib);
    io_join(g_settings_path, sizeof g_settings_path, settings_name_given, nullptr);
    pf_remove("Warning.txt");
    return;
  }
  PFN_SHGETFOLDERPATHA get_folder = reinterpret_cast<PFN_SHGETFOLDERPATHA>(fn);
  char app_data[MAX_PATH];
  if (get_folder(nullptr, CSIDL_APPDATA, nullptr, 0, app_data) != S_OK) {
    FreeLibrary(lib);
    return;
  }

  char folder[PK_IO_PATH_MAX];
  size_t title_at = 0;
  bool fits = io_join(folder, sizeof folder, app_data, "\\Pellwick\\");
  if (fits) {
    CreateDirectoryA(folder, nullptr);
    title_at = std::strlen(folder);
    fits = io_join(folder + title_at, sizeof folder - title_at, title ? title : "", "\\");
  }
  if (fits) {
    size_t end = std::strlen(folder) - 1;
    for (size_t i = title_at; i < end; ++i)
      if (replaced_in_title(folder[i])) folder[i] = '_';
    folder[end] = 0;
    CreateDirectoryA(folder, nullptr);
    folder[end] = '\\';
    char* copy = io_copy_text(folder);
    if (!copy) io_report(PK_IO_MSG_NO_MEMORY);
    io_set_user_dir(copy);
    io_join(g_settings_path, sizeof g_settings_path, folder, settings_name_given);
  }
  // A folder path too long for this system is no folder: everything stays
  // in the start-up directory.

  const PK_IO_INIT* r = io_record();
  if (r && r->report_errors) {
    char dir[PK_IO_PATH_MAX], path[PK_IO_PATH_MAX];
    pk_io_get_write_dir("Warning.txt", dir, sizeof dir);
    if (io_join(path, sizeof path, dir, "Warning.txt")) pf_remove(path);
  }
  FreeLibrary(lib);
}

int pk_io_init_settings(const char* settings_name_given, const char* title) {
  pk_io_init_user_dir(settings_name_given, title);
  if (!settings_name_given) return 0;
  char path[PK_IO_PATH_MAX];
  if (io_has_folder(settings_name_given)) {
    io_join(path, sizeof path, settings_name_given, nullptr);
  } else {
    char dir[PK_IO_PATH_MAX];
    pk_io_get_write_dir(settings_name_given, dir, sizeof dir);
    if (!io_join(path, sizeof path, dir, settings_name_given)) return 0;
  }
  if (pk_io_exists(path, 2)) return 1;
  if (pk_io_exists("Default.ini", 2)) return pk_io_copy_file(path, "Default.ini", 2);
  if (pk_io_exists("PKSetup.ini", 2))
    return pk_io_run_wait(pk_io_exists("ScreenSetup.exe", 2) ? "ScreenSetup.exe" : "ScreenSe.exe");
  if (pk_io_exists("PKConfig.ini", 2))
    return pk_io_run_wait(pk_io_exists("PlaySetup.exe", 2) ? "PlaySetup.exe" : "PlaySetu.exe");
  return 0;
}

const char* pk_io_ini_get_path() {
  const char* name = settings_name();
  if (!name) return nullptr;
  if (io_running()) {
    if (g_cached_path) return g_cached_path;
    const char* folder = io_u3_dir() ? io_u3_dir() : io_user_dir();
    char path[PK_IO_PATH_MAX];
    if (!io_join(path, sizeof path, folder, name)) return nullptr;
    g_cached_path = io_copy_text(path);
    if (!g_cached_path) io_report(PK_IO_MSG_NO_MEMORY);
    return g_cached_path;
  }
  if (g_had_u3) return g_u3_settings_path;
  if (g_had_user && g_settings_path[0]) return g_settings_path;
  return name;
}

void pk_io_deinit_paths() {
  const char* name = settings_name();
  g_had_u3 = io_u3_dir() != nullptr && name;
  if (g_had_u3) io_join(g_u3_settings_path, sizeof g_u3_settings_path, io_u3_dir(), name);
  g_had_user = io_user_dir() != nullptr;
  io_release_folders();
}
