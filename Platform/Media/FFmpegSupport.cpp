#include "Platform/Media/FFmpegSupport.hpp"

#include "Platform/Media/MediaError.hpp"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <mutex>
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

}  // namespace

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
    FramePtr frame = makeFrame();
    frame->format = AV_PIX_FMT_YUV420P;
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

FormatInputPtr openInputFile(const std::filesystem::path& path) {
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
    if (raw == nullptr) throw MediaError(MediaError::Code::openFailed, "out of memory");
    const std::string url = fileUrl(descriptorNamed ? byDescriptor : path);
    int status = avformat_open_input(&raw, url.c_str(), format, &options);
    av_dict_free(&options);
    if (status < 0) {
        throw MediaError(MediaError::Code::openFailed,
                         path.filename().string() + ": " + errorText(status));
    }
    FormatInputPtr context(raw);
    status = avformat_find_stream_info(context.get(), nullptr);
    if (status < 0) {
        throw MediaError(MediaError::Code::openFailed,
                         path.filename().string() + ": " + errorText(status));
    }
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
