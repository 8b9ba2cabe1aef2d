#include "Platform/X11/ScreenStream.hpp"

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Dispatch/ThreadName.hpp"
#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/Media/BgraDownscaler.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "Platform/X11/WindowExclusion.hpp"
#include "Platform/X11/X11Screens.hpp"
#include "Platform/X11/XConnection.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace clipvane::platform {

namespace {

std::string codeText(ScreenStreamError::Code code) {
    switch (code) {
        case ScreenStreamError::Code::displayUnavailable:
            return "The X display could not be opened";
        case ScreenStreamError::Code::sharedMemoryUnavailable:
            return "The X server offers no shared-memory screen capture (MIT-SHM)";
        case ScreenStreamError::Code::compositeUnavailable:
            return "The X server cannot record a single window (XComposite)";
        case ScreenStreamError::Code::windowNotFound:
            return "The window to record does not exist";
        case ScreenStreamError::Code::invalidConfiguration:
            return "The screen capture settings are not usable";
        case ScreenStreamError::Code::alreadyCapturing:
            return "The screen capture is already running";
    }
    return "Screen capture failed";
}

// Gives every page of the memory its frame now, as a write would: in one call where the kernel
// can (a fault for each page costs several times the clearing of it), else by writing to each.
void touchPages(void* address, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
    if (madvise(address, size, MADV_POPULATE_WRITE) == 0) return;
#endif
    std::memset(address, 0, size);
}

// A shared-memory image for grabs of one size.
struct ShmImage {
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool attached = false;

    ~ShmImage() { release(); }

    void release() {
        if (attached) {
            XShmDetach(display, &segment);
            XSync(display, False);
            attached = false;
        }
        if (image) {
            XDestroyImage(image);  // frees the XImage, not the shared memory
            image = nullptr;
        }
        if (segment.shmaddr && segment.shmaddr != reinterpret_cast<char*>(-1)) {
            shmdt(segment.shmaddr);
        }
        segment = {};
    }

    bool create(Display* dpy, Visual* visual, int depth, int width, int height) {
        release();
        display = dpy;
        image =
            XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment,
                            static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image) return false;
        segment.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * image->height,
                   IPC_CREAT | 0600);
        if (segment.shmid < 0) return false;
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        if (segment.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(segment.shmid, IPC_RMID, nullptr);
            segment.shmaddr = nullptr;
            image->data = nullptr;
            return false;
        }
        segment.readOnly = False;
        // Its pages given frames now rather than one fault at a time in the first scaling
        // read of it (140 ms for a 4K image on a virtual machine).
        touchPages(segment.shmaddr,
                   static_cast<std::size_t>(image->bytes_per_line) * image->height);
        XErrorTrap trap(dpy);
        XShmAttach(dpy, &segment);
        const bool failed = trap.failed();
        // Marked for removal now, so the segment goes away with the last detach even if the
        // process dies.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        attached = !failed;
        return attached;
    }

    int width() const { return image ? image->width : 0; }
    int height() const { return image ? image->height : 0; }
};

// Shared-memory images that become the frames themselves: the X server writes a grab straight
// into a segment, the frame carries that segment to the encoder, and the segment comes back to
// the pool when the frame is released. A 1080p grab is thus never copied on our side.
//
// Segments are attached on the capture thread as the pool grows. A frame may outlive the X
// connection (and the pool): its segment is then only detached from this process, the server
// having let go of it when the connection closed.
class ShmFramePool {
  public:
    ShmFramePool(Display* display, Visual* visual, int depth, int width, int height)
        : display_(display), visual_(visual), depth_(depth), width_(width), height_(height) {
        pool_ = av_buffer_pool_init2(1, this, &ShmFramePool::allocate, nullptr);
    }
    ~ShmFramePool() { av_buffer_pool_uninit(&pool_); }
    ShmFramePool(const ShmFramePool&) = delete;
    ShmFramePool& operator=(const ShmFramePool&) = delete;

    // True once the server offered an image of other than 32 bits a pixel.
    bool wrongPixelFormat() const { return wrongPixelFormat_; }

    // Makes `count` segments now and touches their pages, so that no grab waits for a segment
    // to be made or its pages to be cleared. Each is then grabbed into once from (x, y) of
    // `drawable`: the server's own mapping of a segment faults in page by page on its first
    // write, which took 25 ms for a 1080p segment on a virtual machine, against a grab's 1.2 ms
    // after, and the first second of a recording goes through a fresh segment for every frame
    // held while the start finishes. False when the server refuses one.
    bool reserve(int count, Drawable drawable, int x, int y) {
        if (!pool_) return false;
        std::vector<AVBufferRef*> buffers;
        bool ok = true;
        for (int i = 0; i < count && ok; ++i) {
            AVBufferRef* buffer = av_buffer_pool_get(pool_);
            ok = buffer != nullptr;
            if (!ok) break;
            buffers.push_back(buffer);
        }
        // The kernel clears a fresh page at about a gigabyte a second on one core, a dozen
        // 1080p segments in some 70 ms: on several threads at once the first grab comes sooner.
        const int threads =
            std::clamp(std::min(usableCoreCount(), static_cast<int>(buffers.size())), 1, 4);
        std::vector<std::thread> touching;
        for (int t = 1; t < threads; ++t) {
            touching.emplace_back([&buffers, t, threads] {
                for (std::size_t i = t; i < buffers.size(); i += threads) {
                    touchPages(buffers[i]->data, buffers[i]->size);
                }
            });
        }
        for (std::size_t i = 0; i < buffers.size(); i += threads) {
            touchPages(buffers[i]->data, buffers[i]->size);
        }
        for (std::thread& thread : touching) thread.join();
        for (AVBufferRef* buffer : buffers) {
            auto* segment = static_cast<Segment*>(av_buffer_pool_buffer_get_opaque(buffer));
            XErrorTrap trap(display_);
            XShmGetImage(display_, drawable, segment->image, x, y, AllPlanes);
        }
        for (AVBufferRef*& buffer : buffers) av_buffer_unref(&buffer);
        return ok;
    }

    // Grabs the rectangle at (x, y) of `drawable` into a free segment and wraps it as a frame;
    // a null frame when the server refuses a segment or the grab.
    VideoFrame grab(Drawable drawable, int x, int y, std::int64_t timeNs, bool& refused,
                    unsigned long& requestSerial) {
        refused = false;
        if (!pool_) {
            refused = true;
            return VideoFrame();
        }
        AVBufferRef* buffer = av_buffer_pool_get(pool_);
        if (!buffer) {
            refused = true;
            return VideoFrame();
        }
        auto* segment = static_cast<Segment*>(av_buffer_pool_buffer_get_opaque(buffer));
        bool ok = false;
        {
            XErrorTrap trap(display_);
            requestSerial = NextRequest(display_);
            ok = XShmGetImage(display_, drawable, segment->image, x, y, AllPlanes) != 0;
        }
        if (!ok) {
            av_buffer_unref(&buffer);
            return VideoFrame();
        }
        AVFrame* wrapper = av_frame_alloc();
        if (!wrapper) {
            av_buffer_unref(&buffer);
            return VideoFrame();
        }
        wrapper->format = AV_PIX_FMT_BGRA;
        wrapper->width = width_;
        wrapper->height = height_;
        wrapper->buf[0] = buffer;  // owned by the wrapper from here on
        wrapper->data[0] = reinterpret_cast<std::uint8_t*>(segment->image->data);
        wrapper->linesize[0] = segment->image->bytes_per_line;
        VideoFrame frame =
            VideoFrame::wrap(wrapper, MediaTime::make(timeNs, MediaTime::nanosecondTimescale));
        av_frame_free(&wrapper);
        return frame;
    }

  private:
    struct Segment {
        XImage* image = nullptr;
        XShmSegmentInfo info{};
    };

    static void freeSegment(void* opaque, std::uint8_t*) {
        auto* segment = static_cast<Segment*>(opaque);
        if (segment->image) XDestroyImage(segment->image);  // the XImage, not the memory
        if (segment->info.shmaddr) shmdt(segment->info.shmaddr);
        delete segment;
    }

    static AVBufferRef* allocate(void* opaque, std::size_t) {
        auto* self = static_cast<ShmFramePool*>(opaque);
        auto* segment = new Segment;
        segment->image =
            XShmCreateImage(self->display_, self->visual_, static_cast<unsigned>(self->depth_),
                            ZPixmap, nullptr, &segment->info, static_cast<unsigned>(self->width_),
                            static_cast<unsigned>(self->height_));
        if (!segment->image || segment->image->bits_per_pixel != 32) {
            self->wrongPixelFormat_ = segment->image != nullptr;
            freeSegment(segment, nullptr);
            return nullptr;
        }
        const std::size_t size =
            static_cast<std::size_t>(segment->image->bytes_per_line) * segment->image->height;
        segment->info.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (segment->info.shmid < 0) {
            freeSegment(segment, nullptr);
            return nullptr;
        }
        void* address = shmat(segment->info.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(segment->info.shmid, IPC_RMID, nullptr);
            freeSegment(segment, nullptr);
            return nullptr;
        }
        segment->info.shmaddr = segment->image->data = static_cast<char*>(address);
        segment->info.readOnly = False;
        bool attached = false;
        {
            XErrorTrap trap(self->display_);
            XShmAttach(self->display_, &segment->info);
            attached = !trap.failed();
        }
        // Marked for removal at once, so that the memory goes with the last detach even if the
        // process dies.
        shmctl(segment->info.shmid, IPC_RMID, nullptr);
        if (!attached) {
            freeSegment(segment, nullptr);
            return nullptr;
        }
        AVBufferRef* buffer = av_buffer_create(reinterpret_cast<std::uint8_t*>(address), size,
                                               &ShmFramePool::freeSegment, segment, 0);
        if (!buffer) {
            // Still attached on the server's side until the connection closes; only ours goes.
            freeSegment(segment, nullptr);
        }
        return buffer;
    }

    Display* display_;
    Visual* visual_;
    int depth_;
    int width_;
    int height_;
    AVBufferPool* pool_ = nullptr;
    bool wrongPixelFormat_ = false;
};

}  // namespace

std::string ScreenStreamError::describe(Code code, const std::string& detail) {
    return detail.empty() ? codeText(code) : codeText(code) + ": " + detail;
}

struct ScreenStream::Impl : std::enable_shared_from_this<ScreenStream::Impl> {
    Configuration configuration;
    FrameHandler onFrame;
    StopHandler onStop;
    SerialQueue* deliveryQueue = nullptr;

    Display* display = nullptr;
    Window window = 0;  // the recorded window, or 0 for the root rectangle
    Window root = 0;
    int sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    Pixmap windowPixmap = 0;
    int pixmapWidth = 0, pixmapHeight = 0;
    bool redirected = false;

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false;
    bool running = false;

    std::atomic<int> inFlight{0};
    std::atomic<std::int64_t> dropped{0};

    std::unique_ptr<VideoFramePool> pool;
    // Used by the grab thread only.
    BgraDownscaler downscaler;
    std::unique_ptr<WindowExclusion> exclusion;
    // Grabs of the output's size land here (see ShmFramePool); made by open.
    std::unique_ptr<ShmFramePool> framePool;
    // Grabs of another size than the output's land here, to be scaled (a window's is made by
    // the grab thread, as its size follows the window's).
    ShmImage grabImage;
    bool prepared = false;

    ~Impl() { closeDisplay(); }

    void closeDisplay() {
        if (!display) return;
        exclusion.reset();
        framePool.reset();
        grabImage.release();
        prepared = false;
        {
            XErrorTrap trap(display);
            if (windowPixmap) XFreePixmap(display, windowPixmap);
            if (redirected) XCompositeUnredirectWindow(display, window, CompositeRedirectAutomatic);
            trap.failed();
        }
        windowPixmap = 0;
        redirected = false;
        platform::closeDisplay(display);
        display = nullptr;
    }

    void open() {
        const Configuration& c = configuration;
        if (c.width < 1 || c.height < 1 || c.framesPerSecond < 1 || c.queueDepth < 1) {
            throw ScreenStreamError(ScreenStreamError::Code::invalidConfiguration, "");
        }
        display = openDisplay(c.displayName).release();
        if (!display) {
            throw ScreenStreamError(ScreenStreamError::Code::displayUnavailable, c.displayName);
        }
        root = DefaultRootWindow(display);
        if (!XShmQueryExtension(display)) {
            throw ScreenStreamError(ScreenStreamError::Code::sharedMemoryUnavailable, "");
        }
        if (c.windowID) {
            int eventBase = 0, errorBase = 0, major = 0, minor = 0;
            if (!XCompositeQueryExtension(display, &eventBase, &errorBase) ||
                !XCompositeQueryVersion(display, &major, &minor) || (major == 0 && minor < 2)) {
                throw ScreenStreamError(ScreenStreamError::Code::compositeUnavailable, "");
            }
            window = static_cast<Window>(*c.windowID);
            XWindowAttributes attributes;
            XErrorTrap trap(display);
            const Status status = XGetWindowAttributes(display, window, &attributes);
            if (trap.failed() || status == 0) {
                throw ScreenStreamError(ScreenStreamError::Code::windowNotFound,
                                        std::to_string(*c.windowID));
            }
            XCompositeRedirectWindow(display, window, CompositeRedirectAutomatic);
            // Lets the grab notice when the window goes away.
            XSelectInput(display, window, StructureNotifyMask);
            redirected = !trap.failed();
            // The window's image made, and written by the server once, now (as the pool's
            // segments below): the grab thread makes it anew only when the window's size
            // changes.
            int fullWidth = 0, fullHeight = 0, border = 0, depth = 0;
            Visual* visual = nullptr;
            std::string unused;
            if (redirected &&
                refreshWindowPixmap(fullWidth, fullHeight, border, visual, depth, unused) &&
                grabImage.create(display, visual, depth, fullWidth, fullHeight)) {
                XErrorTrap primeTrap(display);
                XShmGetImage(display, windowPixmap, grabImage.image, 0, 0, AllPlanes);
            }
        } else {
            const int rootWidth = DisplayWidth(display, DefaultScreen(display));
            const int rootHeight = DisplayHeight(display, DefaultScreen(display));
            const RootOrigin origin = primaryMonitorOrigin(display);
            const int left = c.sourceX + origin.x;
            const int top = c.sourceY + origin.y;
            sourceX = std::clamp(left, 0, rootWidth - 1);
            sourceY = std::clamp(top, 0, rootHeight - 1);
            sourceWidth = std::min(c.sourceWidth - (sourceX - left), rootWidth - sourceX);
            sourceHeight = std::min(c.sourceHeight - (sourceY - top), rootHeight - sourceY);
            if (sourceWidth < 1 || sourceHeight < 1) {
                throw ScreenStreamError(ScreenStreamError::Code::invalidConfiguration,
                                        "the source rectangle lies outside the screen");
            }
            if (!c.excludedProcessIDs.empty()) {
                exclusion = std::make_unique<WindowExclusion>(display, c.excludedProcessIDs);
                if (!exclusion->start()) {
                    exclusion.reset();
                    qCWarning(logCategory("X11"))
                        << "The X server cannot keep windows out of the recording (it lacks "
                           "Composite, Render or XFixes)";
                }
            }
        }
        pool = std::make_unique<VideoFramePool>(c.width, c.height);
        // Frames on their way at once: those waiting on the delivery queue, the writer's few
        // unconverted ones, and the ones being grabbed and handed over.
        const int framesInFlight = c.queueDepth + 6;
        if (!window && sourceWidth == c.width && sourceHeight == c.height) {
            const int screen = DefaultScreen(display);
            framePool =
                std::make_unique<ShmFramePool>(display, DefaultVisual(display, screen),
                                               DefaultDepth(display, screen), c.width, c.height);
            if (!framePool->reserve(framesInFlight, root, sourceX, sourceY)) {
                throw ScreenStreamError(
                    framePool->wrongPixelFormat()
                        ? ScreenStreamError::Code::invalidConfiguration
                        : ScreenStreamError::Code::sharedMemoryUnavailable,
                    framePool->wrongPixelFormat() ? "the screen's pixel format is not 32-bit" : "");
            }
        } else {
            if (!window) {
                // The screen's rectangle, grabbed into one image and scaled from there: made
                // and written by the server once now, for the same reason as the pool's.
                const int screen = DefaultScreen(display);
                if (!grabImage.create(display, DefaultVisual(display, screen),
                                      DefaultDepth(display, screen), sourceWidth, sourceHeight)) {
                    throw ScreenStreamError(ScreenStreamError::Code::sharedMemoryUnavailable, "");
                }
                if (grabImage.image->bits_per_pixel != 32) {
                    throw ScreenStreamError(ScreenStreamError::Code::invalidConfiguration,
                                            "the screen's pixel format is not 32-bit");
                }
                XErrorTrap trap(display);
                XShmGetImage(display, root, grabImage.image, sourceX, sourceY, AllPlanes);
                trap.failed();
            }
            std::vector<VideoFrame> touched;
            for (int i = 0; i < framesInFlight; ++i) {
                touched.push_back(pool->makeFrame());
                std::memset(touched.back().row(0), 0,
                            static_cast<std::size_t>(touched.back().stride()) * c.height);
            }
            touched.clear();
            // One scaling now: the first read of the image after the server wrote it took
            // 54 ms for 4K on a virtual machine, against 4 ms after.
            if (!window) convert(grabImage.image, 0, 0, sourceWidth, sourceHeight, 0);
        }
        prepared = true;
    }

    // The pixmap that holds the window's current contents, renamed after each resize.
    bool refreshWindowPixmap(int& width, int& height, int& border, Visual*& visual, int& depth,
                             std::string& goneMessage) {
        XWindowAttributes attributes;
        XErrorTrap trap(display);
        const Status status = XGetWindowAttributes(display, window, &attributes);
        if (trap.failed() || status == 0) {
            goneMessage = "The recorded window was closed";
            return false;
        }
        if (attributes.map_state != IsViewable) return false;
        width = attributes.width + 2 * attributes.border_width;
        height = attributes.height + 2 * attributes.border_width;
        border = attributes.border_width;
        visual = attributes.visual;
        depth = attributes.depth;
        if (!windowPixmap || width != pixmapWidth || height != pixmapHeight) {
            if (windowPixmap) XFreePixmap(display, windowPixmap);
            windowPixmap = XCompositeNameWindowPixmap(display, window);
            if (trap.failed()) {
                windowPixmap = 0;
                return false;
            }
            pixmapWidth = width;
            pixmapHeight = height;
        }
        return true;
    }

    // Scales the grab into a pooled frame, keeping the aspect ratio.
    VideoFrame convert(const XImage* image, int x, int y, int width, int height,
                       std::int64_t timeNs) {
        VideoFrame frame = pool->makeFrame(MediaTime::make(timeNs, MediaTime::nanosecondTimescale));
        const int outWidth = frame.width();
        const int outHeight = frame.height();
        const double scale = std::min(double(outWidth) / width, double(outHeight) / height);
        int fittedWidth = static_cast<int>(std::lround(width * scale));
        int fittedHeight = static_cast<int>(std::lround(height * scale));
        // Rounding of the even output size must not leave a one-pixel seam.
        if (outWidth - fittedWidth <= 2) fittedWidth = outWidth;
        if (outHeight - fittedHeight <= 2) fittedHeight = outHeight;
        fittedWidth = std::max(1, fittedWidth);
        fittedHeight = std::max(1, fittedHeight);
        const int offsetX = (outWidth - fittedWidth) / 2;
        const int offsetY = (outHeight - fittedHeight) / 2;
        if (fittedWidth != outWidth || fittedHeight != outHeight) {
            for (int row = 0; row < outHeight; ++row) {
                std::uint32_t* pixels = reinterpret_cast<std::uint32_t*>(frame.row(row));
                std::fill(pixels, pixels + outWidth, 0xff000000u);
            }
        }
        const auto* source = reinterpret_cast<const std::uint8_t*>(image->data) +
                             static_cast<std::ptrdiff_t>(y) * image->bytes_per_line + x * 4;
        std::uint8_t* target = frame.row(offsetY) + offsetX * 4;
        if (fittedWidth == width && fittedHeight == height) {
            for (int row = 0; row < height; ++row) {
                std::memcpy(target + static_cast<std::ptrdiff_t>(row) * frame.stride(),
                            source + static_cast<std::ptrdiff_t>(row) * image->bytes_per_line,
                            static_cast<std::size_t>(width) * 4);
            }
            return frame;
        }
        // A 4K screen into a smaller movie: the usual steps take a pass of a few milliseconds,
        // where a general scaler would hold the grab thread up past a frame's time.
        if (!downscaler.scale(source, image->bytes_per_line, width, height, target, frame.stride(),
                              fittedWidth, fittedHeight)) {
            return VideoFrame();
        }
        return frame;
    }

    void deliver(VideoFrame&& frame) {
        if (!deliveryQueue) {
            if (onFrame) onFrame(std::move(frame));
            return;
        }
        inFlight.fetch_add(1);
        auto self = shared_from_this();
        auto held = std::make_shared<VideoFrame>(std::move(frame));
        deliveryQueue->async([self, held] {
            if (self->onFrame) self->onFrame(std::move(*held));
            self->inFlight.fetch_sub(1);
        });
    }

    bool windowDestroyed() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == DestroyNotify && event.xdestroywindow.window == window) return true;
        }
        return false;
    }

    void run() {
        setCurrentThreadName("com.clipvane.screen-grab");
        ShmImage& shm = grabImage;
        // Grab n is due at start + n / fps, reckoned from the start each time, so that the
        // rate holds exactly however long the recording (a rounded interval added up drifts).
        const std::int64_t rate = configuration.framesPerSecond;
        const auto start = std::chrono::steady_clock::now();
        const auto slotTime = [&](std::int64_t slot) {
            return start + std::chrono::nanoseconds(slot * 1'000'000'000 / rate);
        };
        std::int64_t slot = 0;
        std::string stopMessage;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                if (wake.wait_until(lock, slotTime(slot), [this] { return stopRequested; })) {
                    break;
                }
            }
            if (connectionLost(display)) {
                stopMessage = "The connection to the X server was lost";
                break;
            }
            const auto now = std::chrono::steady_clock::now();
            ++slot;
            if (slotTime(slot) <= now) {
                // Late by a whole interval or more: those slots are gone. Grab now and go on
                // with the first slot still ahead rather than catching up in a burst.
                const auto elapsed =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
                const std::int64_t ahead = elapsed * rate / 1'000'000'000 + 1;
                slot = ahead;
            }
            if (inFlight.load() >= configuration.queueDepth) {
                dropped.fetch_add(1);
                continue;
            }
            if (window && windowDestroyed()) {
                stopMessage = "The recorded window was closed";
                break;
            }
            Drawable drawable = root;
            int x = sourceX, y = sourceY, width = sourceWidth, height = sourceHeight;
            Visual* visual = DefaultVisual(display, DefaultScreen(display));
            int depth = DefaultDepth(display, DefaultScreen(display));
            if (window) {
                int border = 0;
                int fullWidth = 0, fullHeight = 0;
                if (!refreshWindowPixmap(fullWidth, fullHeight, border, visual, depth,
                                         stopMessage)) {
                    if (!stopMessage.empty()) break;
                    continue;  // not on screen: nothing to show until it is mapped again
                }
                drawable = windowPixmap;
                x = border;
                y = border;
                width = fullWidth - 2 * border;
                height = fullHeight - 2 * border;
                if (width < 1 || height < 1) continue;
            }
            if (!window && width == configuration.width && height == configuration.height) {
                // The grab is the frame: no scaling, so no copy either.
                bool refused = false;
                unsigned long grabSerial = 0;
                VideoFrame frame =
                    framePool->grab(root, x, y, hostClockNanoseconds(), refused, grabSerial);
                if (refused) {
                    stopMessage = framePool->wrongPixelFormat()
                                      ? "The screen's pixel format is not 32-bit"
                                      : "The X server refused the shared-memory image";
                    break;
                }
                if (frame.isNull()) continue;
                if (exclusion) {
                    exclusion->takeEvents(grabSerial);
                    exclusion->repair(frame.row(0), frame.stride(), x, y, width, height);
                }
                deliver(std::move(frame));
                continue;
            }
            const int grabWidth = window ? pixmapWidth : width;
            const int grabHeight = window ? pixmapHeight : height;
            if (shm.width() != grabWidth || shm.height() != grabHeight) {
                if (!shm.create(display, visual, depth, grabWidth, grabHeight)) {
                    stopMessage = "The X server refused the shared-memory image";
                    break;
                }
            }
            if (shm.image->bits_per_pixel != 32) {
                stopMessage = "The screen's pixel format is not 32-bit";
                break;
            }
            const std::int64_t grabbedAt = hostClockNanoseconds();
            bool ok = false;
            unsigned long grabSerial = 0;
            {
                XErrorTrap trap(display);
                const int gx = window ? 0 : x;
                const int gy = window ? 0 : y;
                grabSerial = NextRequest(display);
                // A failed grab answers with an error instead of the image, which the trap
                // keeps out of the log.
                ok = XShmGetImage(display, drawable, shm.image, gx, gy, AllPlanes) != 0;
            }
            if (!ok) continue;  // a window that was unmapped between the check and the grab
            if (exclusion) {
                exclusion->takeEvents(grabSerial);
                exclusion->repair(reinterpret_cast<std::uint8_t*>(shm.image->data),
                                  shm.image->bytes_per_line, x, y, width, height);
            }
            VideoFrame frame =
                convert(shm.image, window ? x : 0, window ? y : 0, width, height, grabbedAt);
            if (!frame.isNull()) deliver(std::move(frame));
        }
        if (!stopMessage.empty() && onStop) onStop(stopMessage);
    }
};

ScreenStream::ScreenStream(Configuration configuration, FrameHandler onFrame, StopHandler onStop,
                           SerialQueue* deliveryQueue)
    : impl_(std::make_shared<Impl>()) {
    impl_->configuration = std::move(configuration);
    impl_->onFrame = std::move(onFrame);
    impl_->onStop = std::move(onStop);
    impl_->deliveryQueue = deliveryQueue;
}

ScreenStream::~ScreenStream() {
    stopCapture();
}

void ScreenStream::prepare() {
    if (impl_->running) {
        throw ScreenStreamError(ScreenStreamError::Code::alreadyCapturing, "");
    }
    if (impl_->prepared) return;
    try {
        impl_->open();
    } catch (...) {
        impl_->closeDisplay();
        throw;
    }
}

void ScreenStream::startCapture() {
    if (impl_->running) {
        throw ScreenStreamError(ScreenStreamError::Code::alreadyCapturing, "");
    }
    prepare();
    impl_->stopRequested = false;
    impl_->running = true;
    impl_->dropped = 0;
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

void ScreenStream::stopCapture() {
    if (!impl_->running) return;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopRequested = true;
    }
    impl_->wake.notify_all();
    if (impl_->thread.joinable()) impl_->thread.join();
    impl_->running = false;
    impl_->closeDisplay();
}

std::int64_t ScreenStream::droppedFrameCount() const {
    return impl_->dropped.load();
}

}  // namespace clipvane::platform
