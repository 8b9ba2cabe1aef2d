#include "Platform/Media/MediaError.hpp"

#include "Platform/Log/MessageText.hpp"

namespace clipvane::platform {

namespace {

const char* sentence(MediaError::Code code) {
    switch (code) {
        case MediaError::Code::fileNotFound:
            return "The media file was not found";
        case MediaError::Code::unsupportedContainer:
            return "The file name does not name a supported media container";
        case MediaError::Code::openFailed:
            return "The media file could not be opened";
        case MediaError::Code::noVideoTrack:
            return "The media file has no video track";
        case MediaError::Code::noAudioTrack:
            return "The media file has no audio track";
        case MediaError::Code::decoderUnavailable:
            return "No decoder could be set up for the media file";
        case MediaError::Code::decodeFailed:
            return "The media file could not be decoded";
        case MediaError::Code::encoderUnavailable:
            return "The encoder could not be set up";
        case MediaError::Code::writeFailed:
            return "Writing the media file failed";
        case MediaError::Code::invalidArgument:
            return "Invalid media settings";
        case MediaError::Code::notWriting:
            return "The writer is not writing";
    }
    return "Media error";
}

}  // namespace

// Details carry file names, which may come from a package someone else made.
MediaError::MediaError(Code code, std::string detail) : CodedError(code, messagePath(detail)) {}

std::string MediaError::describe(Code code, const std::string& detail) {
    std::string text = sentence(code);
    if (!detail.empty()) text += ": " + detail;
    return text;
}

std::string MediaError::toString(Code code) {
    switch (code) {
        case Code::fileNotFound:
            return "fileNotFound";
        case Code::unsupportedContainer:
            return "unsupportedContainer";
        case Code::openFailed:
            return "openFailed";
        case Code::noVideoTrack:
            return "noVideoTrack";
        case Code::noAudioTrack:
            return "noAudioTrack";
        case Code::decoderUnavailable:
            return "decoderUnavailable";
        case Code::decodeFailed:
            return "decodeFailed";
        case Code::encoderUnavailable:
            return "encoderUnavailable";
        case Code::writeFailed:
            return "writeFailed";
        case Code::invalidArgument:
            return "invalidArgument";
        case Code::notWriting:
            return "notWriting";
    }
    return "unknown";
}

}  // namespace clipvane::platform
