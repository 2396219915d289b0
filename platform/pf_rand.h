// The C runtime's random generator, kept in the system itself so that a run
// depends on its seed and nothing else (not on the host's C library): srand
// and rand with the 32-bit runtime's linear congruential sequence.
#pragma once

constexpr int PF_RAND_MAX = 32767;

void pf_srand(unsigned seed);
// 0 to PF_RAND_MAX.
int pf_rand(void);
