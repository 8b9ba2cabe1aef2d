#pragma once

// Shared FFmpeg plumbing of the media layer: owning pointers, error texts and the one safe way
// to open a media file (the `file` protocol only, the container its name promises).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <filesystem>
#include <memory>
#include <string>

namespace clipvane::platform::ffmpeg {

// Closes an input that openInputFile opened, with the reading of its own that it may have set
// up; every input it opens is closed through here.
void closeInput(AVFormatContext*& context);

struct FormatInputDeleter {
    void operator()(AVFormatContext* context) const { closeInput(context); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using FormatInputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

// Limits FFmpeg's own log to errors, once per process; every entry point of this layer calls it.
void quietLibraryLog();

// Allocating constructors; they throw MediaError::invalidArgument when memory runs out.
FramePtr makeFrame();
PacketPtr makePacket();

// Sets a converter's sizes, pixel formats, libswscale flags and slice threads and initialises
// it; FFmpeg's status (below 0 when it fails).
int initialiseConverter(SwsContext* converter, int sourceWidth, int sourceHeight, int sourceFormat,
                        int width, int height, int format, int flags, int threads);

// A converter from full-range BGRA to BT.709 limited-range yuv420p of the same size, with the
// given libswscale flags and slice threads, and a frame to convert into (tagged to match).
// Throw MediaError::encoderUnavailable.
SwsPtr makeBgraToYuvConverter(int width, int height, int flags, int threads);
FramePtr makeYuvFrame(int width, int height);
// The same for another pixel format (NV12 for a hardware encoder's upload, say).
FramePtr makeVideoFrame(AVPixelFormat format, int width, int height);

// FFmpeg's own text for an AVERROR code ("Invalid data found when processing input").
std::string errorText(int averror);

// The FFmpeg container short name that a file's extension promises ("mov" for .mov, "caf" for
// .caf, "mp4" for .mp4 and .m4a, …), compared without regard to case; empty when the extension
// names no container this layer handles.
std::string containerForPath(const std::filesystem::path& path);

// Opens a media file for reading with the `file` protocol alone and the container its name
// promises (forced, never probed), and reads its stream information. A fragmented movie whose
// end is cut short inside a fragment (an interrupted copy) is read up to the end of its last
// whole fragment, as if it ended there, and `endsInsideAFragment` (when given) is set; the file
// itself is left as it is. Throws MediaError: fileNotFound, unsupportedContainer (unknown
// extension), openFailed (with FFmpeg's text).
FormatInputPtr openInputFile(const std::filesystem::path& path,
                             bool* endsInsideAFragment = nullptr);

// Creates an output context for the container its name promises, writing with the `file`
// protocol alone. Throws MediaError::unsupportedContainer or writeFailed. The caller closes
// context->pb and frees the context (see OutputFile below).
class OutputFile {
  public:
    explicit OutputFile(const std::filesystem::path& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    AVFormatContext* context() const { return context_; }
    // Opens the file for writing (creating or truncating it) and writes the container header
    // with `options` (consumed). Throws MediaError::writeFailed.
    void writeHeader(AVDictionary** options);
    bool headerWritten() const { return headerWritten_; }
    // Writes the trailer (when the header was written) and closes the file. Throws
    // MediaError::writeFailed; the file is closed either way. A second call does nothing.
    void finish();
    // Closes the file without a trailer; what was written stays on disk.
    void close();

  private:
    std::filesystem::path path_;
    AVFormatContext* context_ = nullptr;
    bool headerWritten_ = false;
    bool closed_ = false;
};

}  // namespace clipvane::platform::ffmpeg
