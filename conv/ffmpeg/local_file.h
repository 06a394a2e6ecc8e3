// The one place where a name reaches FFmpeg. FFmpeg reads every name as a URL: "http://..." goes
// to the network, "pipe:" to standard input, "a:b.mp4" to a protocol named "a", and "clip%d.png"
// to a numbered sequence. qmzconv means a name as one local file, always:
//  - an input is opened by qmzconv itself as a regular file (a FIFO, device or socket is refused
//    without waiting on it) and FFmpeg reads it through a callback, so the name is never parsed;
//    its format is found from its bytes, and a format that would go on to open other names (a
//    playlist, a concatenation list, a session description) is refused, as are nested opens;
//  - an output is opened through the "file" protocol named explicitly, with only that protocol
//    allowed, so neither a colon nor a percent sign means anything.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "conv/ffmpeg/av_handles.h"
#include "video/file_reader.h"

namespace qmz::conv {

// The protocol a name would select if FFmpeg read it as a URL ("http", "pipe", "concat", ...),
// when it is one FFmpeg knows; empty otherwise. Used only to explain a refusal.
[[nodiscard]] std::string urlProtocolOf(std::string_view name);

// A demuxer reading one regular local file.
class LocalInput {
public:
    LocalInput();
    LocalInput(const LocalInput&) = delete;
    LocalInput& operator=(const LocalInput&) = delete;
    ~LocalInput();

    // Opens `file` and its demuxer. `interrupt` is handed to FFmpeg for reads that may wait.
    // Returns an empty string or the reason, without the name.
    [[nodiscard]] std::string open(const std::filesystem::path& file,
                                   const AVIOInterruptCB& interrupt);

    [[nodiscard]] AVFormatContext* format() const { return format_.get(); }

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
    AVIOContext* io_ = nullptr;
    InputFormat format_;  // last, so it is closed before what it reads through
};

// Names `file` as the output of `context` and opens it for writing through FFmpeg's "file"
// protocol, the only one the context may use: muxers that read their own output back (MP4's
// faststart does) go through the same name and the same rule. Returns FFmpeg's error code.
[[nodiscard]] int openLocalOutput(AVFormatContext* context, const std::filesystem::path& file);

}  // namespace qmz::conv
