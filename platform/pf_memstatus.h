// GlobalMemoryStatus: the machine's physical memory, read by the memory
// manager at start.
#pragma once

#include <cstdint>

#include "platform/win_base.h"

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;    // percent of physical memory in use
  uint64_t dwTotalPhys;  // bytes
  uint64_t dwAvailPhys;  // bytes
  uint64_t dwTotalPageFile;
  uint64_t dwAvailPageFile;
  uint64_t dwTotalVirtual;
  uint64_t dwAvailVirtual;
};

void GlobalMemoryStatus(MEMORYSTATUS* status);
