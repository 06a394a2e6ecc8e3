// The least work a player of this window's picture can do per frame, as a yardstick for the real
// one: read the next record, decode and enlarge it in one pass straight into a MIT-SHM image the
// size of the player's view, put it and wait for the X server to finish with it. No toolkit, no
// controls, no second copy.
//
//   floor_player FILE.qmz ZOOM [VIEW_WIDTH VIEW_HEIGHT]
//
// The view defaults to the player's 568 x 436 scroll view; only the part of the enlarged frame it
// can show is drawn, as in the player. Frames come every 78 ms on an absolute schedule; at the end
// of the file it prints how many it showed and exits.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "video/file_reader.h"
#include "video/video_file.h"

namespace {

constexpr int kDefaultViewWidth = 568;
constexpr int kDefaultViewHeight = 436;
constexpr long kTickNs = 78'000'000;
constexpr long kNsPerSecond = 1'000'000'000;

int fail(const std::string& message) {
    std::fprintf(stderr, "floor_player: %s\n", message.c_str());
    return EXIT_FAILURE;
}

// 5-bit channels widened as the player widens them, bit 15 ignored.
std::uint32_t widen(std::uint16_t c) {
    const std::uint32_t r = (c >> 10) & 31U;
    const std::uint32_t g = (c >> 5) & 31U;
    const std::uint32_t b = c & 31U;
    return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// A shared-memory XImage, detached and freed in the right order.
class ShmImage {
public:
    ShmImage(Display* display, int width, int height) : display_(display) {
        const int screen = DefaultScreen(display);
        image_ =
            XShmCreateImage(display, DefaultVisual(display, screen),
                            static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr,
                            &info_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (image_ == nullptr) {
            return;
        }
        info_.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height,
                   IPC_CREAT | 0600);
        if (info_.shmid < 0) {
            return;
        }
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        info_.readOnly = False;
        attached_ = XShmAttach(display, &info_) != 0;
        XSync(display, False);
        // Marked for removal now, so the segment goes with the last detach even after a crash.
        shmctl(info_.shmid, IPC_RMID, nullptr);
    }
    ShmImage(const ShmImage&) = delete;
    ShmImage& operator=(const ShmImage&) = delete;
    ~ShmImage() {
        if (attached_) {
            XShmDetach(display_, &info_);
        }
        if (image_ != nullptr) {
            if (info_.shmaddr != nullptr) {
                shmdt(info_.shmaddr);
            }
            image_->data = nullptr;
            XDestroyImage(image_);
        }
    }
    [[nodiscard]] bool ok() const { return attached_ && image_->bits_per_pixel == 32; }
    [[nodiscard]] XImage* get() const { return image_; }
    [[nodiscard]] XShmSegmentInfo& info() { return info_; }

private:
    Display* display_;
    XImage* image_ = nullptr;
    XShmSegmentInfo info_{};
    bool attached_ = false;
};

// One record into the image: each source row is widened and enlarged once, then copied down the
// rest of its block; only what the image holds is touched.
void decodeZoomed(std::span<const std::uint8_t> record, XImage& image, int zoom) {
    std::array<std::uint32_t, qmz::kPaletteEntries> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = widen(static_cast<std::uint16_t>(record[2 * i] | record[2 * i + 1] << 8));
    }
    const std::uint8_t* indices = record.data() + qmz::kPaletteSize;
    const int width = image.width;
    for (int y = 0; y < image.height; y += zoom) {
        auto* row =
            reinterpret_cast<std::uint32_t*>(image.data + std::ptrdiff_t{y} * image.bytes_per_line);
        const std::uint8_t* source = indices + std::ptrdiff_t{y / zoom} * qmz::kFrameWidth;
        for (int x = 0; x < width; x += zoom) {
            const std::uint32_t colour = palette[source[x / zoom]];
            std::fill_n(row + x, std::min(zoom, width - x), colour);
        }
        const int copies = std::min(zoom, image.height - y);
        for (int k = 1; k < copies; ++k) {
            std::memcpy(image.data + std::ptrdiff_t{y + k} * image.bytes_per_line, row,
                        static_cast<std::size_t>(width) * sizeof(std::uint32_t));
        }
    }
}

void addNs(timespec& t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= kNsPerSecond) {
        t.tv_nsec -= kNsPerSecond;
        ++t.tv_sec;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        return fail("usage: floor_player FILE.qmz ZOOM [VIEW_WIDTH VIEW_HEIGHT]");
    }
    const int zoom = std::atoi(argv[2]);
    const int viewWidth = argc == 5 ? std::atoi(argv[3]) : kDefaultViewWidth;
    const int viewHeight = argc == 5 ? std::atoi(argv[4]) : kDefaultViewHeight;
    if (zoom < 1 || viewWidth < 1 || viewHeight < 1) {
        return fail("zoom and view sizes must be positive");
    }

    qmz::FileOpenResult opened = qmz::FileReader::open(argv[1]);
    if (!opened.file) {
        return fail(std::string(argv[1]) + ": " + opened.error);
    }
    qmz::FileReader& file = *opened.file;
    qmz::HeaderBytes header{};
    (void)file.read(header);
    const qmz::FrameGeometry geometry = qmz::computeGeometry(qmz::parseHeader(header), file.size());
    if (!qmz::isPlayable(file.size()) || geometry.frameCount == 0 || geometry.frameHeight == 0) {
        return fail(std::string(argv[1]) + ": nothing to show");
    }
    file.seek(static_cast<std::uint64_t>(geometry.dataOffset));
    std::vector<std::uint8_t> record(static_cast<std::size_t>(geometry.frameSize));

    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display || XShmQueryExtension(display.get()) == 0) {
        return fail("needs an X display with MIT-SHM");
    }
    Display* d = display.get();
    const int screen = DefaultScreen(d);
    const Window window = XCreateSimpleWindow(
        d, RootWindow(d, screen), 0, 0, static_cast<unsigned>(viewWidth),
        static_cast<unsigned>(viewHeight), 0, BlackPixel(d, screen), BlackPixel(d, screen));
    XStoreName(d, window, "qmz floor player");
    XSelectInput(d, window, ExposureMask);
    XMapWindow(d, window);
    const GC gc = XCreateGC(d, window, 0, nullptr);

    const int pictureWidth = std::min(qmz::kFrameWidth * zoom, viewWidth);
    const int pictureHeight = std::min(geometry.frameHeight * zoom, viewHeight);
    ShmImage image(d, pictureWidth, pictureHeight);
    if (!image.ok()) {
        return fail("could not make a 32-bit shared-memory image");
    }
    const int completion = XShmGetEventBase(d) + ShmCompletion;

    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    long shown = 0;
    for (;;) {
        addNs(due, kTickNs);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        // Exposures need nothing: the next put, at most one tick away, covers the picture.
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
        }
        if (file.read(record) < geometry.frameSize) {
            break;
        }
        decodeZoomed(record, *image.get(), zoom);
        XShmPutImage(d, window, gc, image.get(), 0, 0, 0, 0, static_cast<unsigned>(pictureWidth),
                     static_cast<unsigned>(pictureHeight), True);
        // The image may not be touched again until the server has read it.
        XEvent event;
        do {
            XNextEvent(d, &event);
        } while (event.type != completion);
        ++shown;
    }
    std::printf("floor_player: %ld frames shown\n", shown);
    XFreeGC(d, gc);
    XDestroyWindow(d, window);
    return EXIT_SUCCESS;
}
