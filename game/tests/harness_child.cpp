// The leak checker's switch for the children of fatal-error tests.
bool gentest_in_child = false;

extern "C" int __lsan_is_turned_off() { return gentest_in_child ? 1 : 0; }
