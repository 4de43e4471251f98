// Random host sessions against a plug-in, checked sample by sample and fetch by fetch against
// the reference model: playing, seeking, frames outside the clip, every slider value and some
// far outside 0-10, any check-box value, resets, changes of content and size, images too small
// for the working size, failed fetches, exit and init again. The host is the editor-laid-out
// one, so a service called at a wrong slot or with wrong arguments fails the session too.
#ifndef SORVANE_TESTS_SUPPORT_RANDOM_SESSIONS_H
#define SORVANE_TESTS_SUPPORT_RANDOM_SESSIONS_H

#include <cstdint>
#include <string>

// table: what the plug-in's GetFilterTable returned. Runs the sessions seeded first_seed,
// first_seed + 1, ..., with the host's thread service on `threads` threads (0: no service);
// returns an empty string when all of them matched, else what differed first and the seed
// that shows it.
std::string run_random_sessions(void* table, uint32_t first_seed, int sessions, int threads);

// How many of a run's `all` sessions to take: all, or the first N where SORVANE_TEST_SESSIONS=N
// (the builds beside the optimised one take a fixed part); -1 when N is not a count from 1 to all.
int session_count(int all);

#endif
