#pragma once

#include "Platform/Error.hpp"

#include <stdexcept>
#include <string>

namespace clipvane::platform {

enum class MediaErrorCode {
    fileNotFound,          // nothing at the path
    unsupportedContainer,  // the file name promises no container this layer opens
    openFailed,            // the file exists but FFmpeg cannot open it as that container
    noVideoTrack,          // the container holds no video stream
    noAudioTrack,          // the container holds no audio stream
    decoderUnavailable,    // no decoder for the stream's codec, or it refused to open
    decodeFailed,          // reading or decoding failed, or no frame decodes at all
    encoderUnavailable,    // no encoder could be set up with the requested settings
    writeFailed,           // creating, writing or closing the output file failed
    invalidArgument,       // a size, rate, channel count or time the layer cannot use
    notWriting,            // the writer is not in a state that accepts the call
};

// The one error type of the media layer. The engines wrap it into their own user-facing errors
// (its description() serves as their detail text).
class MediaError : public CodedError<MediaError, MediaErrorCode> {
  public:
    explicit MediaError(Code code, std::string detail = {});

    // The case's sentence, followed by ": " and the detail when there is one.
    static std::string describe(Code code, const std::string& detail);
    static std::string toString(Code code);
};

}  // namespace clipvane::platform
