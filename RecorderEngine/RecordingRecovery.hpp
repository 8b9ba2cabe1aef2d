#pragma once

#include "ClipvaneModels/ProjectRecords.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "Platform/Error.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace clipvane {

enum class RecordingRecoveryErrorCode {
    recordingInProgress,  // a recorder still writes into the package
    videoUnreadable,      // not one frame of the screen movie can be decoded
};

// Why an interrupted recording could not be finished.
class RecordingRecoveryError
    : public platform::CodedError<RecordingRecoveryError, RecordingRecoveryErrorCode> {
  public:
    using CodedError::CodedError;
    // The user-facing text in the current interface language.
    static std::string describe(Code code, const std::string& detail);
};

// Finishes the package of a recording that was cut short (a crash, kill -9, a power cut, a
// stop that could not save) from what is on disk, so that it opens like any other: the length
// is the decodable length of "raw_screen.mov", the events come from the journal (those past the
// movie's end are left out), and each audio file that reads is kept, aligned by the journal.
// Writes "events.json" and "project.json" (keeping the project's identity, title and choices
// from the project file written when the recording began) and then removes the journal. A
// package that cannot be finished is left as it was. Throws RecordingRecoveryError, the project
// store's error, or the file system's error.
namespace RecordingRecovery {

SavedProjectSummary recover(const ProjectStore& store, const std::filesystem::path& bundle);

// How much of a screen movie decodes: its index may promise frames of a last fragment that was
// cut off, and the length ends with the last frame that decodes (plus one frame interval at
// `nominalFPS`, at least 15). Throws RecordingRecoveryError videoUnreadable.
struct DecodableMovie {
    double durationSeconds = 0;
    std::int64_t frameCount = 0;
    PixelSize size;
};
DecodableMovie decodableMovie(const std::filesystem::path& movie, double nominalFPS);

// Leaves out the input recorded after `endSeconds`, where the movie ends.
void dropInputAfter(RecordedEventTrack& track, double endSeconds);

}  // namespace RecordingRecovery

}  // namespace clipvane
