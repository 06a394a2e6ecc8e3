// A failed property check in a fuzz target: says which one, then aborts. libFuzzer treats the
// abort as a crash and keeps the input, and the replay program dies with it, so the test fails in
// both builds. Always on, unlike assert(), so a release-style build cannot silence it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QMZ_FUZZ_CHECK(condition, what)                                                     \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s (%s)\n", __FILE__, __LINE__, \
                         #condition, what);                                                 \
            std::fflush(stderr);                                                            \
            std::abort();                                                                   \
        }                                                                                   \
    } while (false)
