// The core's open check reads a file through a ByteSource. These hand it what GStreamer offers
// in place of a file: the bytes a typefinder may peek at, an upstream element read by offset
// (pull mode), and the header kept from a stream that only flows past (push mode).
#pragma once

#include <gst/gst.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "video/byte_source.h"
#include "video/video_file.h"

namespace qmz::gst {

// The data a typefinder is shown, as a file of the length GStreamer reports.
class TypeFindSource final : public ByteSource {
public:
    TypeFindSource(GstTypeFind* find, std::uint64_t length) : find_(find), length_(length) {}

    [[nodiscard]] std::uint64_t size() const override { return length_; }
    [[nodiscard]] std::int64_t read(std::span<std::uint8_t> out) override {
        const guint8* data = gst_type_find_peek(find_, static_cast<gint64>(position_),
                                                static_cast<guint>(out.size()));
        if (data == nullptr) {
            failed_ = true;
            return -1;
        }
        std::memcpy(out.data(), data, out.size());
        position_ += out.size();
        return static_cast<std::int64_t>(out.size());
    }
    bool seek(std::uint64_t offset) override {
        position_ = offset;
        return true;
    }
    // Whether a read found nothing to peek at, so the check saw zeros rather than the file.
    [[nodiscard]] bool failed() const { return failed_; }

private:
    GstTypeFind* find_;
    std::uint64_t length_;
    std::uint64_t position_ = 0;
    bool failed_ = false;
};

// An upstream element read by offset through the sink pad, as a file of the size it reports.
class PulledSource final : public ByteSource {
public:
    PulledSource(GstPad* sinkpad, std::uint64_t size) : pad_(sinkpad), size_(size) {}

    [[nodiscard]] std::uint64_t size() const override { return size_; }
    [[nodiscard]] std::int64_t read(std::span<std::uint8_t> out) override {
        GstBuffer* buffer = nullptr;
        flow_ = gst_pad_pull_range(pad_, position_, static_cast<guint>(out.size()), &buffer);
        if (flow_ == GST_FLOW_EOS) {
            return 0;
        }
        if (flow_ != GST_FLOW_OK) {
            return -1;
        }
        const gsize got = gst_buffer_extract(buffer, 0, out.data(), out.size());
        gst_buffer_unref(buffer);
        position_ += got;
        return static_cast<std::int64_t>(got);
    }
    bool seek(std::uint64_t offset) override {
        position_ = offset;
        return true;
    }
    // The last pull's outcome: flushing or an upstream error stops the element, not the check.
    [[nodiscard]] GstFlowReturn lastFlow() const { return flow_; }

private:
    GstPad* pad_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
    GstFlowReturn flow_ = GST_FLOW_OK;
};

// A stream seen so far: its size is what has arrived (or what upstream says the whole is), and
// its first bytes are the header kept as it went by.
class StreamHeadSource final : public ByteSource {
public:
    StreamHeadSource(const HeaderBytes& header, std::uint64_t size) : header_(header), size_(size) {}

    [[nodiscard]] std::uint64_t size() const override { return size_; }
    [[nodiscard]] std::int64_t read(std::span<std::uint8_t> out) override {
        const std::size_t from = std::min<std::uint64_t>(position_, header_.size());
        const std::size_t count = std::min(out.size(), header_.size() - from);
        std::copy_n(header_.begin() + static_cast<std::ptrdiff_t>(from), count, out.begin());
        position_ += count;
        return static_cast<std::int64_t>(count);
    }
    bool seek(std::uint64_t offset) override {
        position_ = offset;
        return true;
    }

private:
    const HeaderBytes& header_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

}  // namespace qmz::gst
