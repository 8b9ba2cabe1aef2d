#pragma once

#include "Platform/Media/VideoFrame.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFrame;

namespace clipvane::platform {

struct VideoFileInfo {
    int width = 0;
    int height = 0;
    // From the first frame's start to the last frame's end, in seconds.
    double durationSeconds = 0;
    // The stream's frame rate as the container states it (or as FFmpeg guesses it); 0 unknown.
    double nominalFrameRate = 0;
    // Frames in the file, counted from the container's index (or its own count when it has one).
    std::int64_t frameCount = 0;
    std::string codecName;  // FFmpeg's short name: "hevc", "h264", …
    // The file goes on past its last whole fragment (cut short inside one, as an interrupted
    // copy leaves it): what it holds up to there is read, and the rest is not. The duration and
    // the frame count are those of the part read.
    bool endsInsideAFragment = false;

    bool operator==(const VideoFileInfo&) const = default;
};

// A picture as the decoder gave it, in the decoder's own pixel format (usually planar YUV), not
// yet converted: a caller that shows only part of it converts just that part, on its own thread.
// Copies share the picture; safe to read from any thread.
class DecodedPicture {
  public:
    DecodedPicture() = default;
    // Takes a new reference to `frame`; the caller keeps its own.
    static DecodedPicture wrap(const AVFrame* frame, MediaTime presentationTime);

    bool isNull() const { return frame_ == nullptr; }
    int width() const;
    int height() const;
    const AVFrame* avFrame() const { return frame_.get(); }

    MediaTime presentationTime;

  private:
    std::shared_ptr<const AVFrame> frame_;
};

// Whole pixels of a picture, top-down.
struct PictureRegion {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const PictureRegion&) const = default;
};

// Converts a region of decoded pictures to BGRA (bytes B, G, R, A; opaque), with the colours
// VideoFileReader's own frames have. Keeps its converter and its output buffer from call to call,
// so a steady stream allocates nothing; one per thread.
class PictureConverter {
  public:
    PictureConverter();
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // The smallest region of the picture that covers the rectangle (top-down picture
    // coordinates, clipped to the picture) and that the converter takes as it takes the whole
    // picture: its corner on whole chroma samples and on an aligned column, whole steps wide and
    // high where the picture has room. Empty when the rectangle misses the picture.
    static PictureRegion regionCovering(const DecodedPicture& picture, double x, double y,
                                        double width, double height);

    // The picture's `region` (as regionCovering gives it) at outputWidth × outputHeight, in a
    // buffer of the converter's own that stays valid until its next call; `bytesPerRow` is set
    // to its row pitch. At the region's own size the pixels are those of VideoFileReader's
    // frame there; scaling is bilinear, and several times slower than converting.
    // Throws MediaError::invalidArgument for a region outside the picture or an empty size,
    // decodeFailed when the conversion fails.
    const std::uint8_t* convert(const DecodedPicture& picture, const PictureRegion& region,
                                int outputWidth, int outputHeight, std::ptrdiff_t& bytesPerRow);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Decodes the first video track of a movie (any container FFmpeg opens, forced by the file's
// extension, through the `file` protocol only) into BGRA frames, in presentation order, one
// frame decoded ahead on a thread of the reader's own.
//
// Frame times are on the source time line: the first frame is at 0. Not thread-safe: one caller
// at a time, except interrupt(), which any thread may call.
class VideoFileReader {
  public:
    // Opens the file and decodes its first frame. Frames come at the movie's size, or scaled
    // down (the aspect kept) to at most `maxPicturePixels` pixels when that is above 0.
    // `decoderThreads` 0 sizes the decoder's threads from the cores the process may use; a
    // caller that reads at its own pace (the export) may ask for fewer, which hold fewer frames.
    // With `Delivery::decoded` the reader's thread only decodes: nextPicture() hands out the
    // pictures unconverted (and nextFrame() converts them on the caller's thread).
    // A fragmented movie cut short inside a fragment is read up to its last whole fragment (see
    // VideoFileInfo::endsInsideAFragment); the file is never changed.
    // Throws MediaError: fileNotFound, unsupportedContainer, openFailed (a truncated movie
    // without its index, or one with no whole fragment, lands here), noVideoTrack,
    // decoderUnavailable, decodeFailed (not one frame decodes).
    enum class Delivery { converted, decoded };
    explicit VideoFileReader(const std::filesystem::path& path, std::int64_t maxPicturePixels = 0,
                             int decoderThreads = 0, Delivery delivery = Delivery::converted);
    ~VideoFileReader();
    VideoFileReader(const VideoFileReader&) = delete;
    VideoFileReader& operator=(const VideoFileReader&) = delete;

    // A new size limit (0: the movie's own size) for the frames converted from now on; frames
    // already decoded keep theirs. Any thread may call it.
    void setMaxPicturePixels(std::int64_t maxPicturePixels);

    // The movie's own size is in info(); the frames' size may be smaller (see the constructor):
    // pictureWidth() and pictureHeight() give the size of the frames converted last.
    const VideoFileInfo& info() const;
    int pictureWidth() const;
    int pictureHeight() const;
    // The times of the key frames, in order, from the container's index (empty when it has
    // none). A seek to one of them decodes that frame alone.
    const std::vector<double>& keyFrameTimes() const;

    // The next frame, or none at the end of the stream. Packets that fail to decode are
    // skipped; a file cut short ends where its readable data ends.
    std::optional<VideoFrame> nextFrame();
    // The same picture unconverted, at the movie's own size (the size limit does not apply);
    // for a reader opened with Delivery::decoded (none otherwise).
    std::optional<DecodedPicture> nextPicture();

    // Exact seek: the next frame returned is the one on screen at `seconds` (the last frame whose
    // time is at most `seconds`; the first frame for times before it), then the frames after
    // it. The decoder starts at the key frame before and drops what comes before the target.
    // Times past the end give the last frame.
    void seek(double seconds);

    // Ends the running seek's decoding at once and makes nextFrame() answer none, without
    // waiting, until the next seek(). Any thread may call it, while another waits in
    // nextFrame().
    void interrupt();

  private:
    friend class KeyFrameDecoder;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Decodes key frames of a movie one at a time, each on its own, on a decoder whose threads share
// out the rows of one picture: the quickest picture there is near a time, for a seek to show
// while the exact frame is decoded elsewhere. Frames as VideoFileReader gives them (times on
// the source time line, the same size limit). Not thread-safe: one caller at a time.
class KeyFrameDecoder {
  public:
    // Throws as VideoFileReader's constructor does.
    explicit KeyFrameDecoder(const std::filesystem::path& path, std::int64_t maxPicturePixels = 0);
    ~KeyFrameDecoder();
    KeyFrameDecoder(const KeyFrameDecoder&) = delete;
    KeyFrameDecoder& operator=(const KeyFrameDecoder&) = delete;

    // The key frame at or before `seconds` (the first frame for times before it); none when it
    // cannot be decoded.
    std::optional<VideoFrame> pictureAt(double seconds);
    // As VideoFileReader's.
    void setMaxPicturePixels(std::int64_t maxPicturePixels);

  private:
    std::unique_ptr<VideoFileReader::Impl> impl_;
};

}  // namespace clipvane::platform
