// A window timer that runs or does not: starting it while it runs and stopping it while it is
// stopped change nothing, so a running playback timer keeps its phase.
#pragma once

#include <windows.h>

class Timer {
public:
    Timer(HWND owner, UINT_PTR id, UINT intervalMs)
        : owner_(owner), id_(id), interval_(intervalMs) {}
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { stop(); }

    [[nodiscard]] UINT_PTR id() const { return id_; }
    [[nodiscard]] bool isRunning() const { return running_; }
    void start() {
        if (!running_) {
            running_ = SetTimer(owner_, id_, interval_, nullptr) != 0;
        }
    }
    void stop() {
        if (running_) {
            KillTimer(owner_, id_);
            running_ = false;
        }
    }

private:
    HWND owner_;
    UINT_PTR id_;
    UINT interval_;
    bool running_ = false;
};
