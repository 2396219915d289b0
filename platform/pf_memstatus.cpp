#include "platform/pf_memstatus.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstring>

// MemAvailable of /proc/meminfo in bytes, or 0 when the kernel does not give it.
static uint64_t mem_available() {
  FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
  }
  std::fclose(f);
  return static_cast<uint64_t>(kib) * 1024u;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  if (!status) return;
  std::memset(status, 0, sizeof *status);
  status->dwLength = sizeof *status;
  struct sysinfo info;
  if (sysinfo(&info) != 0) return;
  uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  status->dwTotalPhys = static_cast<uint64_t>(info.totalram) * unit;
  status->dwAvailPhys = mem_available();
  if (status->dwAvailPhys == 0) status->dwAvailPhys = static_cast<uint64_t>(info.freeram) * unit;
  status->dwTotalPageFile = static_cast<uint64_t>(info.totalswap) * unit;
  status->dwAvailPageFile = static_cast<uint64_t>(info.freeswap) * unit;
  status->dwTotalVirtual = status->dwTotalPhys + status->dwTotalPageFile;
  status->dwAvailVirtual = status->dwAvailPhys + status->dwAvailPageFile;
  if (status->dwTotalPhys > 0) {
    status->dwMemoryLoad =
        static_cast<DWORD>(100 - (status->dwAvailPhys * 100) / status->dwTotalPhys);
  }
}
