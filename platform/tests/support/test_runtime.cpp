// Every test program keeps the single-instance locks and sockets of its
// windows (and of the programs it starts) in the runtime folder of its own
// build, where no other build's tests meet them. A test program that a test
// starts keeps the folder that test chose.
#include <cstdlib>

namespace {

const bool k_runtime_set = [] {
  if (std::getenv("PK_TEST_RUNTIME")) return true;
  setenv("PK_TEST_RUNTIME", "1", 1);
  return setenv("XDG_RUNTIME_DIR", PK_TEST_RUNTIME_DIR, 1) == 0;
}();

}  // namespace
