#pragma once

#include "ClipvaneModels/ProjectRecords.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "Platform/Error.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace clipvane {

// Why an interrupted recording could not be finished.
class RecordingRecoveryError : public platform::Error {
  public:
    enum class Code {
        recordingInProgress,  // a recorder still writes into the package
        videoUnreadable,      // not one frame of the screen movie can be decoded
        nothingRecorded,      // the movie ends before its first fragment: the package is gone
    };

    explicit RecordingRecoveryError(Code code, std::string detail = {});

    Code code() const { return code_; }
    const std::string& detail() const { return detail_; }
    // The user-facing text in the current interface language.
    std::string description() const override;

  private:
    Code code_;
    std::string detail_;
};

// Finishes the package of a recording that was cut short (a crash, kill -9, a power cut, a
// stop that could not save) from what is on disk, so that it opens like any other: the length
// is the decodable length of "raw_screen.mov", the events come from the journal (those past the
// movie's end are left out), and each audio file that reads is kept, aligned by the journal.
// Writes "events.json" and "project.json" (keeping the project's identity, title and choices
// from the project file written when the recording began) and then removes the journal. A
// movie that stops in the middle of a fragment is first cut back to its last whole fragment. A
// package whose movie holds no fragment at all has nothing to open: it is removed and
// `nothingRecorded` is thrown. An "events.json" already there (a stop cut short after writing
// it) is kept when it holds more of any kind of event than the journal gives. Any other package
// that cannot be finished is left as it was. A package whose recording was saved is not
// finished again: its leftover journal is set aside (setAsideLeftoverJournal) and the package
// returned as it is. Throws RecordingRecoveryError, the project store's error, or the file
// system's error.
namespace RecordingRecovery {

SavedProjectSummary recover(const ProjectStore& store, const std::filesystem::path& bundle);

// The name a leftover journal is given in its package.
inline constexpr std::string_view leftoverJournalFileName = ".events.journal.stale";

// A saved recording's package that still holds a journal (a stop that could not remove it, a
// folder copied with one) has it renamed to leftoverJournalFileName, replacing an older one,
// and loses a leftover disk reserve; its project, events and media files are not touched.
// The journal is kept rather than deleted: its records are the events file's or none, but a
// judgement on a copied folder should be one that can be undone. Answers whether a journal
// was set aside; false for a package that is not a saved recording's. Throws
// RecordingRecoveryError recordingInProgress while a recorder holds the journal.
bool setAsideLeftoverJournal(const ProjectStore& store, const std::filesystem::path& bundle);

// How much of a screen movie decodes: its index may promise frames of a last fragment that was
// cut off, and the length ends with the last frame that decodes (plus one frame interval at
// `nominalFPS`, at least 15). Throws RecordingRecoveryError videoUnreadable.
struct DecodableMovie {
    double durationSeconds = 0;
    std::int64_t frameCount = 0;
    PixelSize size;
};
DecodableMovie decodableMovie(const std::filesystem::path& movie, double nominalFPS);

// For a movie whose writer stopped early (a crash, a full disk): cuts it back to its last whole
// fragment (see platform::keepWholeFragments), then measures it as decodableMovie does. Throws
// RecordingRecoveryError `nothingRecorded` when the movie is a header at most, so that no frame
// was ever written, else `videoUnreadable` when no frame decodes.
DecodableMovie salvageMovie(const std::filesystem::path& movie, double nominalFPS);

// Leaves out the input recorded after `endSeconds`, where the movie ends.
void dropInputAfter(RecordedEventTrack& track, double endSeconds);

}  // namespace RecordingRecovery

}  // namespace clipvane
