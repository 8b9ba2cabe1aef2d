#include "Platform/Media/FFmpegSupport.hpp"

#include "Platform/Media/FragmentedMovie.hpp"
#include "Platform/Media/MediaError.hpp"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace clipvane::platform::ffmpeg {

namespace {

// Absolute and prefixed, so that nothing in the path (a colon, a leading word) is ever taken
// for a protocol name.
std::string fileUrl(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    return "file:" + absolute.string();
}

// The reading FFmpeg gets for a movie whose end is cut short inside a fragment: the file's own
// bytes up to the end of its last whole fragment, and a size that ends there, so the demuxer
// sees a movie that ends where a fragment ends. Left to read the whole file, it refuses a movie
// whose last fragment header is cut, and makes broken pictures of a cut fragment's data. The
// file is only read, never shortened: a saved package is the user's.
struct BoundedFile {
    int fd = -1;
    std::int64_t end = 0;
    std::int64_t position = 0;
};

constexpr int boundedBufferSize = 64 * 1024;

int readBounded(void* opaque, std::uint8_t* into, int size) {
    auto* file = static_cast<BoundedFile*>(opaque);
    const std::int64_t left = file->end - file->position;
    if (left <= 0 || size <= 0) return AVERROR_EOF;
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(left, size));
    ssize_t got = 0;
    do {
        got = ::pread(file->fd, into, count, static_cast<off_t>(file->position));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return AVERROR(errno);
    // Shortened by someone else meanwhile: it ends here.
    if (got == 0) return AVERROR_EOF;
    file->position += got;
    return static_cast<int>(got);
}

std::int64_t seekBounded(void* opaque, std::int64_t offset, int whence) {
    auto* file = static_cast<BoundedFile*>(opaque);
    std::int64_t target = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return file->end;
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = file->position + offset;
            break;
        case SEEK_END:
            target = file->end + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    file->position = target;
    return target;
}

// Reads the file behind `fd` (a descriptor of its own, which it closes) up to `end`.
AVIOContext* makeBoundedReading(int fd, std::uint64_t end) {
    auto* file = new BoundedFile{fd, static_cast<std::int64_t>(end), 0};
    auto* buffer = static_cast<unsigned char*>(av_malloc(boundedBufferSize));
    AVIOContext* io = buffer == nullptr ? nullptr
                                        : avio_alloc_context(buffer, boundedBufferSize, 0, file,
                                                             readBounded, nullptr, seekBounded);
    if (io == nullptr) {
        av_free(buffer);
        ::close(fd);
        delete file;
        throw MediaError(MediaError::Code::openFailed, "out of memory");
    }
    return io;
}

void freeBoundedReading(AVIOContext* io) {
    if (io == nullptr) return;
    auto* file = static_cast<BoundedFile*>(io->opaque);
    // FFmpeg may have replaced the buffer it was given.
    av_freep(&io->buffer);
    avio_context_free(&io);
    if (file != nullptr) {
        ::close(file->fd);
        delete file;
    }
}

// Where a fragmented movie ends inside a fragment, the end of its last whole one; none for any
// other file (whole, not fragmented, or with no whole fragment, which keeps FFmpeg's own error).
std::optional<std::uint64_t> wholeFragmentsEnd(int fd) {
    try {
        const FragmentedMovieLayout layout = inspectFragmentedMovie(fd);
        if (layout.endsInsideAFragment()) return layout.wholeEnd;
    } catch (const std::filesystem::filesystem_error&) {
        // FFmpeg's own reading reports what cannot be read.
    }
    return std::nullopt;
}

}  // namespace

void closeInput(AVFormatContext*& context) {
    if (context == nullptr) return;
    // Only this layer sets up a reading of its own for an input (see makeBoundedReading).
    AVIOContext* own = (context->flags & AVFMT_FLAG_CUSTOM_IO) ? context->pb : nullptr;
    avformat_close_input(&context);
    freeBoundedReading(own);
}

// FFmpeg's informative chatter (encoder settings, the second pass of the MP4 index) would fill
// the program's log on every recording and export; its errors still come through, and every
// failure reaches the caller as a MediaError anyway.
void quietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

FramePtr makeFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw MediaError(MediaError::Code::invalidArgument, "out of memory");
    return frame;
}

PacketPtr makePacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw MediaError(MediaError::Code::invalidArgument, "out of memory");
    return packet;
}

int initialiseConverter(SwsContext* converter, int sourceWidth, int sourceHeight, int sourceFormat,
                        int width, int height, int format, int flags, int threads) {
    av_opt_set_int(converter, "srcw", sourceWidth, 0);
    av_opt_set_int(converter, "srch", sourceHeight, 0);
    av_opt_set_int(converter, "src_format", sourceFormat, 0);
    av_opt_set_int(converter, "dstw", width, 0);
    av_opt_set_int(converter, "dsth", height, 0);
    av_opt_set_int(converter, "dst_format", format, 0);
    av_opt_set_int(converter, "sws_flags", flags, 0);
    av_opt_set_int(converter, "threads", threads, 0);
    return sws_init_context(converter, nullptr, nullptr);
}

SwsPtr makeBgraToYuvConverter(int width, int height, int flags, int threads) {
    SwsPtr converter(sws_alloc_context());
    if (!converter) throw MediaError(MediaError::Code::encoderUnavailable, "out of memory");
    SwsContext* raw = converter.get();
    if (const int status = initialiseConverter(raw, width, height, AV_PIX_FMT_BGRA, width, height,
                                               AV_PIX_FMT_YUV420P, flags, threads);
        status < 0) {
        throw MediaError(MediaError::Code::encoderUnavailable,
                         "colour conversion: " + errorText(status));
    }
    sws_setColorspaceDetails(raw, sws_getCoefficients(SWS_CS_ITU709), 1,
                             sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    return converter;
}

FramePtr makeYuvFrame(int width, int height) {
    return makeVideoFrame(AV_PIX_FMT_YUV420P, width, height);
}

FramePtr makeVideoFrame(AVPixelFormat format, int width, int height) {
    FramePtr frame = makeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    if (const int status = av_frame_get_buffer(frame.get(), 0); status < 0) {
        throw MediaError(MediaError::Code::encoderUnavailable, errorText(status));
    }
    return frame;
}

std::string errorText(int averror) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> buffer{};
    if (av_strerror(averror, buffer.data(), buffer.size()) < 0) {
        return "FFmpeg error " + std::to_string(averror);
    }
    return buffer.data();
}

std::string containerForPath(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::pair<const char*, const char*>, 15> table{{
        {".mov", "mov"},
        {".mp4", "mp4"},
        {".m4v", "mp4"},
        {".m4a", "mp4"},
        {".caf", "caf"},
        {".wav", "wav"},
        {".mkv", "matroska"},
        {".webm", "webm"},
        {".mp3", "mp3"},
        {".aif", "aiff"},
        {".aiff", "aiff"},
        {".flac", "flac"},
        {".ogg", "ogg"},
        {".oga", "ogg"},
        {".opus", "ogg"},
    }};
    for (const auto& [suffix, container] : table) {
        if (extension == suffix) return container;
    }
    return {};
}

FormatInputPtr openInputFile(const std::filesystem::path& path, bool* endsInsideAFragment) {
    if (endsInsideAFragment != nullptr) *endsInsideAFragment = false;
    quietLibraryLog();
    // Media files live in project packages that may come from someone else: only a regular
    // file of its own is read, never a link to a file elsewhere (nor a pipe or a device). The
    // file is opened without following a link and FFmpeg reads that very file through the
    // descriptor's name, so nothing can be swapped in between the check and the read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int openError = errno;
        if (openError == ELOOP) {
            throw MediaError(MediaError::Code::openFailed,
                             path.filename().string() + ": a link is not read as a media file");
        }
        throw MediaError(MediaError::Code::fileNotFound, path.string());
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw MediaError(MediaError::Code::fileNotFound, path.string());
    }
    const std::filesystem::path byDescriptor = "/proc/self/fd/" + std::to_string(fd);
    std::error_code error;
    const bool descriptorNamed = std::filesystem::exists(byDescriptor, error);
    const std::string container = containerForPath(path);
    if (container.empty()) {
        throw MediaError(MediaError::Code::unsupportedContainer, path.filename().string());
    }
    // The demuxers for mp4 and mov are one ("mov,mp4,m4a,3gp,3g2,mj2"); matroska likewise
    // serves webm.
    const std::string demuxer =
        container == "mp4" ? "mov" : (container == "webm" ? "matroska" : container);
    const AVInputFormat* format = av_find_input_format(demuxer.c_str());
    if (format == nullptr) {
        throw MediaError(MediaError::Code::unsupportedContainer, container);
    }

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", demuxer.c_str(), 0);
    AVFormatContext* raw = avformat_alloc_context();
    if (raw == nullptr) {
        av_dict_free(&options);
        throw MediaError(MediaError::Code::openFailed, "out of memory");
    }
    // A movie that ends inside a fragment is read through the descriptor already open, up to
    // its last whole fragment; any other file through the `file` protocol.
    AVIOContext* bounded = nullptr;
    if (demuxer == "mov") {
        if (const std::optional<std::uint64_t> end = wholeFragmentsEnd(fd)) {
            const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (own < 0) {
                av_dict_free(&options);
                avformat_free_context(raw);
                throw MediaError(MediaError::Code::openFailed,
                                 path.filename().string() + ": " + std::strerror(errno));
            }
            try {
                bounded = makeBoundedReading(own, *end);
            } catch (...) {
                av_dict_free(&options);
                avformat_free_context(raw);
                throw;
            }
            raw->pb = bounded;
            raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
    }
    const std::string url = fileUrl(descriptorNamed ? byDescriptor : path);
    // On failure FFmpeg frees the context but leaves a reading of the caller's own.
    int status = avformat_open_input(&raw, url.c_str(), format, &options);
    av_dict_free(&options);
    if (status < 0) {
        freeBoundedReading(bounded);
        throw MediaError(MediaError::Code::openFailed,
                         path.filename().string() + ": " + errorText(status));
    }
    FormatInputPtr context(raw);
    status = avformat_find_stream_info(context.get(), nullptr);
    if (status < 0) {
        throw MediaError(MediaError::Code::openFailed,
                         path.filename().string() + ": " + errorText(status));
    }
    if (endsInsideAFragment != nullptr) *endsInsideAFragment = bounded != nullptr;
    return context;
}

OutputFile::OutputFile(const std::filesystem::path& path) : path_(path) {
    quietLibraryLog();
    const std::string container = containerForPath(path);
    if (container.empty()) {
        throw MediaError(MediaError::Code::unsupportedContainer, path.filename().string());
    }
    const std::string url = fileUrl(path);
    const int status =
        avformat_alloc_output_context2(&context_, nullptr, container.c_str(), url.c_str());
    if (status < 0 || context_ == nullptr) {
        throw MediaError(MediaError::Code::writeFailed, errorText(status));
    }
    // Muxers that reopen their file (the MP4 index moved to the front) go through this list too.
    context_->protocol_whitelist = av_strdup("file");
}

OutputFile::~OutputFile() {
    close();
    avformat_free_context(context_);
}

void OutputFile::writeHeader(AVDictionary** options) {
    AVDictionary* ioOptions = nullptr;
    av_dict_set(&ioOptions, "protocol_whitelist", "file", 0);
    int status = avio_open2(&context_->pb, context_->url, AVIO_FLAG_WRITE, nullptr, &ioOptions);
    av_dict_free(&ioOptions);
    if (status < 0) {
        throw MediaError(MediaError::Code::writeFailed,
                         path_.filename().string() + ": " + errorText(status));
    }
    status = avformat_write_header(context_, options);
    if (status < 0) {
        throw MediaError(MediaError::Code::writeFailed,
                         path_.filename().string() + ": " + errorText(status));
    }
    headerWritten_ = true;
}

void OutputFile::finish() {
    if (closed_) return;
    int status = 0;
    if (headerWritten_) status = av_write_trailer(context_);
    int closeStatus = 0;
    if (context_->pb != nullptr) {
        avio_flush(context_->pb);
        if (context_->pb->error < 0 && status >= 0) status = context_->pb->error;
        closeStatus = avio_closep(&context_->pb);
    }
    closed_ = true;
    if (status >= 0) status = closeStatus;
    if (status < 0) {
        throw MediaError(MediaError::Code::writeFailed,
                         path_.filename().string() + ": " + errorText(status));
    }
}

void OutputFile::close() {
    if (closed_) return;
    closed_ = true;
    if (context_ != nullptr && context_->pb != nullptr) avio_closep(&context_->pb);
}

}  // namespace clipvane::platform::ffmpeg
