// What a long conversion reports to, and how it is told to stop.
#pragma once

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "output/messages.h"
#include "output/stop_signals.h"

namespace qmz::conv {

struct Job {
    // Called after each frame written with the frames done so far and the expected total (0
    // when the total is not known).
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    // When set, the conversion stops at the next frame, removes everything it wrote and fails.
    // The stop signals' flag unless a caller (a test) points it elsewhere: one way to stop.
    const std::atomic<bool>* cancel = &StopSignals::flag();
    // Told, once the work is done, what the person should know about the result (a picture
    // padded to keep its shape, damage skipped): one line each, without the file's name.
    std::function<void(const std::string& line)> note;
    // Told once, before the work, the output's estimated size in a few words ("about 843 MB"),
    // for the progress line.
    std::function<void(const std::string& size)> size;

    [[nodiscard]] bool cancelled() const { return stopFlag().load(std::memory_order_relaxed); }
    [[nodiscard]] const std::atomic<bool>& stopFlag() const {
        static const std::atomic<bool> never{false};
        return cancel != nullptr ? *cancel : never;
    }
    void tell(const std::string& line) const {
        if (note) {
            note(line);
        }
    }
    void tellSize(const std::string& size) const {
        if (this->size) {
            this->size(size);
        }
    }
    void report(std::int64_t done, std::int64_t total) const {
        if (progress) {
            progress(done, total);
        }
    }
};

// The reason a cancelled conversion gives, and the one-line failure every conversion gives.
using qmz::fault;
using qmz::kInterrupted;

// ".GIF" and ".gif" alike pick GIF.
[[nodiscard]] inline std::string lowercaseExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace qmz::conv
