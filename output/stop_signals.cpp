/*
 * Turns the first stop signal into a flag for runs to poll, and later into the way the process
 * ends. The handler only writes two lock-free atomics; endProgram reads the stored number, flushes
 * output and, SIGQUIT aside, raises that signal again under its default action.
 */
#include "output/stop_signals.h"

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace qmz {

namespace {

// How a shell reports a program ended by a signal: 128 plus its number.
constexpr int kSignalStatusBase = 128;

std::atomic<bool> stopRequested{false};
std::atomic<int> firstSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "set from a signal handler");

extern "C" void onStopSignal(int signal) {
    int none = 0;
    // Succeeds only while the number is still 0, so SIGINT followed by SIGTERM stays SIGINT. It
    // comes before the flag, so whoever sees the flag set also finds a number.
    firstSignal.compare_exchange_strong(none, signal);
    stopRequested.store(true);
}

#ifdef _WIN32
constexpr std::array<int, 2> kStopSignals{SIGINT, SIGTERM};
#else
constexpr std::array<int, 4> kStopSignals{SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#endif

}  // namespace

void StopSignals::install() {
    for (const int signal : kStopSignals) {
#ifdef _WIN32
        std::signal(signal, onStopSignal);
#else
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN) {
            continue;
        }
        action = {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted reads and writes go on: the run looks at the flag between frames.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
#endif
    }
#ifndef _WIN32
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

const std::atomic<bool>& StopSignals::flag() {
    return stopRequested;
}

bool StopSignals::requested() {
    return stopRequested.load();
}

void StopSignals::endProgram() {
    const int signal = firstSignal.load();
    if (signal == 0) {
        std::_Exit(EXIT_FAILURE);
    }
    // Neither _Exit nor death by a signal flushes these buffers.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
#ifndef _WIN32
    if (signal != SIGQUIT) {
        std::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        // A blocked signal would stay pending, and raise would return with the program still
        // running.
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        std::raise(signal);
    }
#else
    std::signal(signal, SIG_DFL);
    std::raise(signal);
#endif
    // SIGQUIT, number 3, comes straight here and gives status 131.
    std::_Exit(kSignalStatusBase + signal);
}

}  // namespace qmz
