/*
 * Converts a planned list of files on several threads and reports progress, errors and a closing
 * tally on standard error. runBatch hands the plan to a Batch, whose workers each claim the next
 * unclaimed item until the list runs out or a stop is requested. Conversions run in parallel,
 * while one mutex covers the shared counts, results and output. The tally is made after all
 * workers have been joined.
 */
#include "conv/batch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include "conv/progress.h"
#include "output/stop_signals.h"

namespace qmz::conv {

namespace {

class Batch {
public:
    Batch(std::string_view tool, std::vector<PlannedOutput> plan, int jobs, bool showProgress,
          const ConvertOne& convert)
        : tool_(tool), convert_(convert), jobs_(jobs), progress_(stderr, showProgress) {
        for (PlannedOutput& planned : plan) {
            Item item;
            // Read before the move below empties the refusal. A refused item is Failed from the
            // start, so the summary counts it even if a stop comes before a worker reports it.
            item.state = planned.refusal.empty() ? State::Waiting : State::Failed;
            item.planned = std::move(planned);
            items_.push_back(std::move(item));
        }
    }

    bool run() {
        std::vector<std::thread> workers;
        // Never more threads than items: 8 jobs for 3 files start 3 workers.
        const std::size_t count = std::min(static_cast<std::size_t>(jobs_), items_.size());
        for (std::size_t i = 0; i < count; ++i) {
            workers.emplace_back([this] { work(); });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        return summarise();
    }

private:
    enum class State { Waiting, Converted, Failed };
    struct Item {
        PlannedOutput planned;
        State state = State::Waiting;
    };

    void work() {
        std::int64_t shown = 0;  // this worker's frames in the progress line so far
        Job job;
        job.cancel = &StopSignals::flag();
        // `done` is a running total for the current file, so only the growth is added: reports of
        // 10 and then 25 add 10 and then 15 to frames_, which sums over all workers.
        job.progress = [this, &shown](std::int64_t done, std::int64_t /*total*/) {
            const std::lock_guard<std::mutex> lock(mutex_);
            frames_ += done - shown;
            shown = done;
            draw();
        };
        for (;;) {
            // The atomic increment gives each index to one worker only. An index claimed after a
            // stop is dropped, and its item keeps its state.
            const std::size_t index = next_.fetch_add(1);
            if (index >= items_.size() || StopSignals::requested()) {
                return;
            }
            Item& item = items_[index];
            const std::string& input = item.planned.input;
            if (item.state == State::Failed) {
                report(item.planned.refusal);
                continue;
            }
            shown = 0;
            job.note = [this, &input](const std::string& line) {
                const std::lock_guard<std::mutex> lock(mutex_);
                progress_.finish();
                std::cerr << tool_ << ": " << input << ": " << line << "\n";
            };
            // Called without mutex_ held, since the progress and note callbacks lock it themselves
            // and std::mutex is not recursive.
            const std::string error = convert_(input, item.planned.output, job);
            const std::lock_guard<std::mutex> lock(mutex_);
            item.state = error.empty() ? State::Converted : State::Failed;
            ++finished_;
            if (!error.empty()) {
                reportLocked(error);
            }
            draw();
        }
    }

    void draw() {
        progress_.update(
            frames_, 0, std::to_string(finished_) + "/" + std::to_string(items_.size()) + " files");
    }

    void report(const std::string& error) {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++finished_;
        reportLocked(error);
    }

    // The caller must already hold mutex_; report() is for callers that do not.
    void reportLocked(const std::string& error) {
        progress_.finish();
        std::cerr << tool_ << ": " << error << "\n";
    }

    bool summarise() {
        progress_.finish();
        std::size_t converted = 0;
        std::size_t failed = 0;
        for (const Item& item : items_) {
            converted += item.state == State::Converted ? 1 : 0;
            failed += item.state == State::Failed ? 1 : 0;
        }
        // Items no worker took up before a stop: 10 files with 6 converted and 1 failed leave 3.
        const std::size_t waiting = items_.size() - converted - failed;
        std::cerr << tool_ << ": " << (StopSignals::requested() ? "stopped: " : "") << converted
                  << " of " << items_.size() << " files converted";
        if (failed > 0) {
            std::cerr << ", " << failed << " failed";
        }
        if (waiting > 0) {
            std::cerr << ", " << waiting << " not started";
        }
        std::cerr << "\n";
        return failed == 0;
    }

    std::string_view tool_;
    const ConvertOne& convert_;
    int jobs_;
    std::vector<Item> items_;
    std::atomic<std::size_t> next_{0};
    std::mutex mutex_;  // guards the counts, the items' results and the progress line
    ProgressLine progress_;
    std::int64_t frames_ = 0;
    std::size_t finished_ = 0;
};

}  // namespace

bool runBatch(std::string_view tool, std::vector<PlannedOutput> plan, int jobs, bool showProgress,
              const ConvertOne& convert) {
    return Batch(tool, std::move(plan), jobs, showProgress, convert).run();
}

}  // namespace qmz::conv
