// How many conversions a batch may run at once: as many as asked for, unless their memory
// together would pass what the machine has free. A batch of 200 MP4 exports at zoom 8 with -j 64
// otherwise asks for 30 GiB and is killed by the kernel half-way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conv/ffmpeg/export.h"

namespace qmz::conv {

inline constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;

// The most memory one export may take at its peak: the program's own share plus the encoder's,
// which grows with the picture it encodes (256 x zoom by height x zoom pixels). `cores` is what
// the encoders' threads are sized by. Figures measured by bench/conv_memory.sh, rounded up.
[[nodiscard]] std::uint64_t exportMemory(ExportFormat format, int zoom, int height, unsigned cores);
// The same for one import, whose input is not known until it is decoded: the most
// bench/conv_memory.sh allows it, for the largest picture import decodes.
[[nodiscard]] std::uint64_t importMemory();

// MemAvailable from the text of /proc/meminfo, in bytes: what can be had without swapping.
[[nodiscard]] std::optional<std::uint64_t> memAvailableIn(std::string_view meminfo);
// The same from this machine's /proc/meminfo; nothing where there is none.
[[nodiscard]] std::optional<std::uint64_t> availableMemory();

struct JobLimit {
    int jobs = 1;
    bool lowered = false;  // fewer than asked for, for lack of memory
};

// How many jobs of `need` bytes each may run at once when `requested` are asked for and
// `available` bytes are free (nothing when that is not known). A share of what is free stays
// free for everything else; a single job always runs, whatever it needs.
[[nodiscard]] JobLimit jobsFor(int requested, std::uint64_t need,
                               std::optional<std::uint64_t> available);

// "512 MiB", "2.4 GiB": a size as the message about the limit says it.
[[nodiscard]] std::string memoryText(std::uint64_t bytes);

}  // namespace qmz::conv
