// Starting other programs.
//
// The program is started from the exact path given (no search of PATH),
// with the argument list given (arg0 first, as the program's own name). A
// folder, when given, becomes the new program's current directory; ours is
// left as it is.
#pragma once

constexpr int PF_P_WAIT = 0;
constexpr int PF_P_NOWAIT = 1;

// PF_P_WAIT: the program's exit code, or -1 when it could not be started or
// did not end by exiting. PF_P_NOWAIT: the process id, or -1.
int pf_spawnl(int mode, const char* path, const char* arg0, const char* folder);
