#include "conv/ffmpeg/local_file.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <span>
#include <system_error>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace qmz::conv {

namespace {

namespace fs = std::filesystem;

constexpr const char* kOnlyLocalFiles = "file";
constexpr int kReadBufferBytes = 64 * 1024;

// Demuxers that read a list of other names (playlists, concatenation lists, session
// descriptions naming network streams) or that take the name itself as a pattern.
constexpr std::array<std::string_view, 9> kFormatsNamingOthers{
    "concat", "dash", "hls", "imf", "image2", "rtp", "rtsp", "sdp", "tee"};

bool namesOthers(const AVInputFormat* format) {
    if ((format->flags & AVFMT_NOFILE) != 0) {
        return true;  // it opens its inputs by name itself
    }
    const std::string_view names = format->name;
    for (std::size_t start = 0; start <= names.size();) {
        const std::size_t comma = std::min(names.find(',', start), names.size());
        const std::string_view name = names.substr(start, comma - start);
        for (const std::string_view refused : kFormatsNamingOthers) {
            if (name == refused) {
                return true;
            }
        }
        start = comma + 1;
    }
    return false;
}

// Nested opens are how a demuxer reaches a name found inside the file; one name is one file.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// Why an ISO media file (MP4, MOV, 3GP, ...) that FFmpeg could not open cannot be read, told from
// its run of top-level boxes, each of which states its size. A recording stopped before it was
// finished ends inside a box, and lacks the index (the moov box) most recorders write last.
// Empty when the boxes say nothing.
std::string whyIsoMediaFails(FileReader& file) {
    constexpr std::uint32_t kSizeToEnd = 0;  // the box runs to the end of the file
    constexpr std::uint32_t kLargeSize = 1;  // a 64-bit size follows the type
    constexpr std::uint64_t kHeader = 8;
    constexpr std::uint64_t kLargeHeader = 16;
    constexpr int kMostBoxes = 1 << 16;  // a walk bounded whatever the file holds
    const std::uint64_t size = file.size();
    std::uint64_t offset = 0;
    bool indexSeen = false;
    for (int box = 0; box < kMostBoxes && offset + kHeader <= size; ++box) {
        std::array<std::uint8_t, kLargeHeader> header{};
        if (!file.seek(offset) ||
            file.read(std::span(header).first(kHeader)) != static_cast<std::int64_t>(kHeader)) {
            return {};
        }
        const auto bigEndian = [&header](std::size_t at, std::size_t bytes) {
            std::uint64_t value = 0;
            for (std::size_t i = 0; i < bytes; ++i) {
                value = (value << 8) | header[at + i];
            }
            return value;
        };
        const auto small = static_cast<std::uint32_t>(bigEndian(0, 4));
        const std::string type(reinterpret_cast<const char*>(header.data()) + 4, 4);
        std::uint64_t length = small;
        std::uint64_t headerLength = kHeader;
        if (small == kSizeToEnd) {
            length = size - offset;
        } else if (small == kLargeSize) {
            if (file.read(std::span(header).subspan(kHeader)) !=
                static_cast<std::int64_t>(kLargeHeader - kHeader)) {
                return {};
            }
            length = bigEndian(kHeader, 8);
            headerLength = kLargeHeader;
        }
        if (length < headerLength) {
            return {};  // not boxes after all, or damaged: nothing to say
        }
        indexSeen = indexSeen || type == "moov";
        if (length > size - offset) {
            return "cut short, its '" + type + "' box lacks its last " +
                   std::to_string(length - (size - offset)) + " bytes" +
                   (indexSeen ? std::string()
                              : " and the index a finished recording has (the moov box) is "
                                "missing");
        }
        offset += length;
    }
    return indexSeen ? std::string()
                     : "it has no index (the moov box), as a recording stopped before it was "
                       "finished has none";
}

}  // namespace

std::string urlProtocolOf(std::string_view name) {
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos || colon == 0) {
        return {};
    }
    const std::string_view scheme = name.substr(0, colon);
    for (const char c : scheme) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.' &&
            c != '_') {
            return {};
        }
    }
    for (const int output : {0, 1}) {
        void* walk = nullptr;
        while (const char* protocol = avio_enum_protocols(&walk, output)) {
            if (scheme == protocol) {
                return protocol;
            }
        }
    }
    return {};
}

struct LocalInput::Reader {
    FileReader file;
    std::int64_t position = 0;

    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<Reader*>(opaque);
        const std::int64_t got =
            self->file.read(std::span(buffer, static_cast<std::size_t>(std::max(size, 0))));
        if (got < 0) {
            return AVERROR(EIO);
        }
        if (got == 0) {
            return AVERROR_EOF;
        }
        self->position += got;
        return static_cast<int>(got);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<Reader*>(opaque);
        const auto size = static_cast<std::int64_t>(
            std::min<std::uint64_t>(self->file.size(), std::numeric_limits<std::int64_t>::max()));
        std::int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return size;
            case SEEK_SET:
                break;
            case SEEK_CUR:
                base = self->position;
                break;
            case SEEK_END:
                base = size;
                break;
            default:
                return AVERROR(EINVAL);
        }
        std::int64_t target = 0;
        if (__builtin_add_overflow(base, offset, &target) || target < 0 ||
            !self->file.seek(static_cast<std::uint64_t>(target))) {
            return AVERROR(EINVAL);
        }
        self->position = target;
        return target;
    }
};

LocalInput::LocalInput() = default;

LocalInput::~LocalInput() {
    format_.reset();
    if (io_ != nullptr) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
}

std::string LocalInput::open(const fs::path& file, const AVIOInterruptCB& interrupt) {
    FileOpenResult opened = FileReader::open(file);
    if (!opened.file) {
        std::error_code ignored;
        if (const std::string protocol = urlProtocolOf(file.string());
            !protocol.empty() && !fs::exists(fs::symlink_status(file, ignored))) {
            return "no such file; qmzconv reads local files only, never URLs such as " + protocol +
                   ":";
        }
        return opened.error;
    }
    reader_ = std::make_unique<Reader>(Reader{std::move(*opened.file)});
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kReadBufferBytes));
    if (buffer == nullptr) {
        return "out of memory";
    }
    io_ = avio_alloc_context(buffer, kReadBufferBytes, 0, reader_.get(), &Reader::read, nullptr,
                             &Reader::seek);
    if (io_ == nullptr) {
        av_free(buffer);
        return "out of memory";
    }
    // The format is told by the bytes alone: with no name, nothing can be read as a pattern.
    const AVInputFormat* format = nullptr;
    if (const int error = av_probe_input_buffer2(io_, &format, "", nullptr, 0, 0); error < 0) {
        if (error == AVERROR_INVALIDDATA || error == AVERROR_EOF) {
            return "not a video or picture FFmpeg can read";
        }
        return avError(error);
    }
    if (namesOthers(format)) {
        return std::string("it is a list of other files or streams (") + format->name +
               "); qmzconv reads one local file";
    }
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        return "out of memory";
    }
    context->pb = io_;
    context->interrupt_callback = interrupt;
    context->io_open = refuseNestedOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kOnlyLocalFiles, 0);
    // FFmpeg frees the context itself when opening fails.
    const int error = avformat_open_input(&context, "", format, &options);
    av_dict_free(&options);
    if (error < 0) {
        if (error != AVERROR_INVALIDDATA && error != AVERROR_EOF) {
            return avError(error);
        }
        // Its bytes said which format it is, so it is damaged or unfinished rather than foreign.
        const std::string_view name = format->name;
        const std::string kind =
            std::string(format->long_name != nullptr ? format->long_name : format->name);
        std::string why = name.rfind("mov,", 0) == 0 ? whyIsoMediaFails(reader_->file) : "";
        if (why.empty()) {
            why = "damaged or cut short? (" + avError(error) + ")";
        }
        return "FFmpeg takes it for " + kind + " but cannot read it: " + why;
    }
    format_.reset(context);
    return {};
}

int openLocalOutput(AVFormatContext* context, const fs::path& file) {
    // "file:" first: whatever follows is the path, colons and all.
    const std::string url = std::string(kOnlyLocalFiles) + ":" + file.string();
    av_freep(&context->url);
    context->url = av_strdup(url.c_str());
    if (context->url == nullptr) {
        return AVERROR(ENOMEM);
    }
    if (const int error = av_opt_set(context, "protocol_whitelist", kOnlyLocalFiles, 0);
        error < 0) {
        return error;
    }
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kOnlyLocalFiles, 0);
    const int error = avio_open2(&context->pb, url.c_str(), AVIO_FLAG_WRITE,
                                 &context->interrupt_callback, &options);
    av_dict_free(&options);
    return error;
}

}  // namespace qmz::conv
