#include "platform/win_kernel.h"
#include "platform/pf_shell.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "platform/pf_instance.h"
#include "platform/pf_wait_internal.h"

namespace {

thread_local DWORD t_last_error = ERROR_SUCCESS;

// A mutex handle: a lock file for a named one, a lock of this process for an
// unnamed one (recursive, as the system's mutexes are for their owner).
struct MutexHandle {
  uint32_t magic = 0x4D555458u;
  int lock_fd = -1;  // named: the lock file, -1 when another process holds it
  std::recursive_timed_mutex lock;
};

MutexHandle* as_mutex(HANDLE handle) {
  auto* m = static_cast<MutexHandle*>(handle);
  return (m && m != GetCurrentProcess() && m->magic == 0x4D555458u) ? m : nullptr;
}

// Handles share their first word, the kind of object.
struct EventHandle {
  uint32_t magic = 0x45564E54u;  // "EVNT"
  bool manual_reset = false;
  std::atomic<bool> set{false};
};

EventHandle* as_event(HANDLE handle) {
  auto* e = static_cast<EventHandle*>(handle);
  return (e && e != GetCurrentProcess() && e->magic == 0x45564E54u) ? e : nullptr;
}

std::atomic<DWORD> g_priority_class{NORMAL_PRIORITY_CLASS};

}  // namespace

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD error) { t_last_error = error; }

HANDLE CreateMutexA(LPVOID, BOOL initial_owner, LPCSTR name) {
  auto* m = new MutexHandle;
  if (name && name[0]) {
    bool held = false;
    m->lock_fd = pf_instance_lock(name, &held);
    if (m->lock_fd < 0 && !held) {
      delete m;
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    SetLastError(held ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return m;
  }
  if (initial_owner) m->lock.lock();
  SetLastError(ERROR_SUCCESS);
  return m;
}

BOOL ReleaseMutex(HANDLE handle) {
  MutexHandle* m = as_mutex(handle);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (m->lock_fd >= 0) return TRUE;  // a named mutex stays with its handle
  m->lock.unlock();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD timeout_ms) {
  MutexHandle* m = as_mutex(handle);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  if (m->lock_fd >= 0) return WAIT_OBJECT_0;
  if (timeout_ms == INFINITE) {
    m->lock.lock();
    return WAIT_OBJECT_0;
  }
  return m->lock.try_lock_for(std::chrono::milliseconds(timeout_ms)) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

HANDLE CreateEventA(LPVOID, BOOL manual_reset, BOOL initial_state, LPCSTR name) {
  if (name && name[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* e = new EventHandle;
  e->manual_reset = manual_reset != FALSE;
  e->set = initial_state != FALSE;
  SetLastError(ERROR_SUCCESS);
  return e;
}

static BOOL set_event_state(HANDLE handle, bool set) {
  EventHandle* e = as_event(handle);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->set = set;
  if (set) pf_wake_waiter();
  return TRUE;
}

BOOL SetEvent(HANDLE handle) { return set_event_state(handle, true); }
BOOL ResetEvent(HANDLE handle) { return set_event_state(handle, false); }

bool pf_event_valid(HANDLE handle) { return as_event(handle) != nullptr; }

bool pf_event_take(HANDLE handle) {
  EventHandle* e = as_event(handle);
  if (!e) return false;
  return e->manual_reset ? e->set.load() : e->set.exchange(false);
}

BOOL CloseHandle(HANDLE handle) {
  if (EventHandle* e = as_event(handle)) {
    e->magic = 0;
    delete e;
    return TRUE;
  }
  MutexHandle* m = as_mutex(handle);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (m->lock_fd >= 0) pf_instance_unlock(m->lock_fd);
  m->magic = 0;
  delete m;
  return TRUE;
}

DWORD GetTickCount() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return DWORD(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void Sleep(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(intptr_t(-1)); }

BOOL SetPriorityClass(HANDLE process, DWORD priority_class) {
  if (process != GetCurrentProcess()) return FALSE;
  g_priority_class = priority_class;
  // An ordinary user may lower the nice value's priority but never raise it
  // back, so only the classes at or above normal are tried; a refusal is
  // fine.
  int nice_value;
  switch (priority_class) {
    case NORMAL_PRIORITY_CLASS: nice_value = 0; break;
    case HIGH_PRIORITY_CLASS:
    case REALTIME_PRIORITY_CLASS: nice_value = -5; break;
    default: return TRUE;
  }
  int saved = errno;
  setpriority(PRIO_PROCESS, 0, nice_value);
  errno = saved;
  return TRUE;
}

DWORD GetPriorityClass(HANDLE process) {
  return process == GetCurrentProcess() ? g_priority_class.load() : 0;
}

static std::mutex g_version_lock;
static bool g_version_overridden = false;
static OSVERSIONINFOA g_version_override;

void pf_version_override(const OSVERSIONINFOA* info) {
  std::lock_guard<std::mutex> guard(g_version_lock);
  g_version_overridden = info != nullptr;
  if (info) g_version_override = *info;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize != PF_OSVERSIONINFO_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> guard(g_version_lock);
    if (g_version_overridden) {
      *info = g_version_override;
      info->dwOSVersionInfoSize = PF_OSVERSIONINFO_SIZE;
      return TRUE;
    }
  }
  info->dwMajorVersion = 5;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 2600;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
  return TRUE;
}

// The only libraries here are the shell-folder ones of pf_shell.
HMODULE LoadLibraryA(LPCSTR name) {
  HMODULE module = pf_shell_load_library(name);
  if (!module) SetLastError(ERROR_FILE_NOT_FOUND);
  return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) { return pf_shell_get_proc_address(module, name); }
BOOL FreeLibrary(HMODULE module) { return pf_shell_free_library(module); }
HMODULE GetModuleHandleA(LPCSTR) { return nullptr; }

void OutputDebugStringA(LPCSTR text) {
  static const bool enabled = std::getenv("PK_DEBUG_OUTPUT") != nullptr;
  if (enabled && text) std::fputs(text, stderr);
}
