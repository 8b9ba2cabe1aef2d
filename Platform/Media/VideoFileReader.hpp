#pragma once

#include "Platform/Media/VideoFrame.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    bool operator==(const VideoFileInfo&) const = default;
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
    // Throws MediaError: fileNotFound, unsupportedContainer, openFailed (a truncated movie
    // without its index lands here), noVideoTrack, decoderUnavailable, decodeFailed (not one
    // frame decodes).
    explicit VideoFileReader(const std::filesystem::path& path, std::int64_t maxPicturePixels = 0,
                             int decoderThreads = 0);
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
