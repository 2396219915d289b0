// Files and folders on the host.
//
// Names: the system keeps every name in Windows form (backslash separators,
// letter case ignored). Each function here turns a name into a host path at
// the call: '\' becomes '/', and each component of the path that does not
// exist as spelled is matched against its folder without regard to case
// (the first match is taken; a component with no match is kept as given, so a
// new file is created under the spelling asked for). Folders the host gives
// (the current directory, the home and data folders, U3_APP_DATA_PATH) are
// handed back in backslash form by pf_path_from_os.
//
// Text mode: a mode with 't', or without 'b', opens the file in text mode, as
// the Windows C library does: "\n" written becomes CR LF, CR LF read becomes
// "\n" (a CR that no LF follows is kept). A mode with 'b' and without 't' is
// binary: bytes pass unchanged. Every text-mode open of the system goes
// through pf_fopen, so the rule holds for every file written in text mode
// (INI rewrites, logs, Warning.txt). Positions read from a text-mode stream
// that is being read are positions in the file.
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/win_base.h"

FILE* pf_fopen(const char* name, const char* mode);

// 0 on success, as the C library's remove and rename. rename replaces an
// existing destination in one step.
int pf_remove(const char* name);
int pf_rename(const char* from, const char* to);

// Creates one folder. FALSE when it cannot be made (an existing folder too).
BOOL CreateDirectoryA(LPCSTR path, void* security);

// The current directory in backslash form, without a trailing backslash;
// null when it does not fit. pf_chdir: 0 on success.
char* pf_getcwd(char* buffer, size_t size);
int pf_chdir(const char* path);

// 1 when the name is an existing regular file (or folder, for pf_is_dir).
int pf_file_exists(const char* name);
int pf_is_dir(const char* name);

// Forces a closed file's bytes, or a folder's entries, to the disk: 0 on
// success.
int pf_sync_file(const char* name);
int pf_sync_dir(const char* folder);

// A host path in backslash form ('/' becomes '\'). Returns the length, or 0
// (with an empty buffer) when it does not fit.
size_t pf_path_from_os(const char* os_path, char* out, size_t size);
// A name in host form, with the letter-case matching described above. Returns
// the length, or 0 (with an empty buffer) when it does not fit.
size_t pf_path_to_os(const char* name, char* out, size_t size);
