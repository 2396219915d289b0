// Kernel calls: named mutexes, handles and the last error, the millisecond
// clock, Sleep, the process priority, the system version, libraries and the
// debugger output.
#pragma once

#include "platform/win_base.h"

#define ERROR_SUCCESS 0u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_ALREADY_EXISTS 183u

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

DWORD GetLastError();
void SetLastError(DWORD error);

// A named mutex is one per user session, across processes: a lock file in
// $XDG_RUNTIME_DIR (else a private folder under /tmp). When another process
// already holds the name the call returns a handle that does not own it and
// GetLastError() is ERROR_ALREADY_EXISTS; any other failure returns null with
// another error. The lock goes with the handle, or with the process.
// An unnamed mutex is an ordinary lock of this process.
HANDLE CreateMutexA(LPVOID security, BOOL initial_owner, LPCSTR name);
// An event of this process (unnamed only; a name gives null). SetEvent may be
// called from any thread; it wakes a MsgWaitForMultipleObjects waiting on it.
HANDLE CreateEventA(LPVOID security, BOOL manual_reset, BOOL initial_state, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL ReleaseMutex(HANDLE mutex);
DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms);
BOOL CloseHandle(HANDLE handle);

// Milliseconds since the process started (wraps after 49.7 days).
DWORD GetTickCount();
void Sleep(DWORD ms);

#define IDLE_PRIORITY_CLASS 0x00000040u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define REALTIME_PRIORITY_CLASS 0x00000100u
HANDLE GetCurrentProcess();
// Best effort: the class is kept and read back; the nice value follows it
// as far as the user may set it. Never fails for the current process.
BOOL SetPriorityClass(HANDLE process, DWORD priority_class);
DWORD GetPriorityClass(HANDLE process);

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
// The size the system's version record has in the version call.
#define PF_OSVERSIONINFO_SIZE 148u
// Reports an NT-family system of version 5.1 (this platform has everything
// the system asks of a newer Windows).
BOOL GetVersionExA(OSVERSIONINFOA* info);
// Tests: the version GetVersionExA reports from now on (null: the usual one).
void pf_version_override(const OSVERSIONINFOA* info);

// There are no Windows libraries here: LoadLibraryA finds none.
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
HMODULE GetModuleHandleA(LPCSTR name);

// Debugger output: stderr, only when PK_DEBUG_OUTPUT is set in the
// environment.
void OutputDebugStringA(LPCSTR text);
