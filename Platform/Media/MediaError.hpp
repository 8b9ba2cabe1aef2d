#pragma once

#include "Platform/Error.hpp"

#include <stdexcept>
#include <string>

namespace clipvane::platform {

// The one error type of the media layer. The engines wrap it into their own user-facing errors
// (its description() serves as their detail text).
class MediaError : public Error {
  public:
    enum class Code {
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

    explicit MediaError(Code code, std::string detail = {});

    Code code() const { return code_; }
    const std::string& detail() const { return detail_; }
    // The case's sentence, followed by ": " and the detail when there is one.
    std::string description() const override;

    static std::string toString(Code code);

  private:
    Code code_;
    std::string detail_;
};

}  // namespace clipvane::platform
