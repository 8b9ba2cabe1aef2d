#pragma once

#include "ClipvaneModels/ProjectRecords.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "Platform/Error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane {

// The store's own failures; every other failure (file system, JSON coding, Trash) is passed on
// unchanged.
class ProjectStoreError : public platform::Error {
  public:
    enum class Code {
        invalidBundleDirectory,
        projectFileMissing,
        eventsFileMissing,
        fileTooLarge,          // a package file above the size the store reads
        notEnoughMemory,       // memory ran out while a package file was read
        recordingInterrupted,  // the package's recording ended before it was saved
    };

    ProjectStoreError(Code code, std::filesystem::path url);

    Code code() const { return code_; }
    // The file-system path the error is about, as shown in messages (names longer than 255
    // bytes shortened in their middle).
    const std::string& detail() const { return detail_; }
    const std::filesystem::path& url() const { return url_; }
    // The user-facing text in the current interface language.
    std::string description() const override;

  private:
    Code code_;
    std::filesystem::path url_;
    std::string detail_;
};

// The project library on disk: a root folder with one "<name>.clipvane" package per recording.
// Holds nothing but the root; every call goes to the file system on the caller's thread.
class ProjectStore {
  public:
    static constexpr std::string_view bundleExtension = "clipvane";
    static constexpr std::string_view projectFileName = "project.json";
    static constexpr std::string_view eventsFileName = "events.json";
    static constexpr std::string_view libraryFolderName = "Clipvane Projects";
    // The screen video whose presence makes a damaged package recoverable.
    static constexpr std::string_view recoverableVideoFileName = "raw_screen.mov";
    // The input of a recording, journalled as it comes (JSON Lines, one record a line). Its
    // presence says the recording has not been saved: the stop turns it into "events.json"
    // and removes it. The recorder holds an exclusive lock on it while it records.
    static constexpr std::string_view eventsJournalFileName = "events.journal";
    // Longest package folder name in bytes (the file system's name limit).
    static constexpr std::size_t maximumFolderNameBytes = 255;
    // The largest package files the store reads. A twelve-hour recording's event track is
    // about 1 GB; a project file holds edits and captions, a few megabytes at most.
    static constexpr std::int64_t maximumEventsFileBytes = std::int64_t{1} << 30;
    static constexpr std::int64_t maximumProjectFileBytes = std::int64_t{64} << 20;

    // Throws invalidBundleDirectory when the package folder itself is a link: a package from
    // someone else could lead anywhere through one.
    static void requireBundleNotLink(const std::filesystem::path& bundle);

    // A recorder is writing into the package right now (its journal is locked).
    static bool isRecordingInProgress(const std::filesystem::path& bundle);
    // The package holds a journal that nobody records into.
    static bool hasLeftoverJournal(const std::filesystem::path& bundle);
    // The project file is the one a recording's saving wrote (the stop's, or a recovery's), not
    // the one written as the recording began: only a saved recording has a length. The saving
    // writes it last of the package's files, so a crash before its end leaves the first one,
    // and a copy of the package carries whichever is there.
    static bool isSavedRecording(const ClipvaneProject& project);
    // The package's recording ended without being saved (a crash, a kill, a power cut, a full
    // disk): its journal is still there, nobody records into it, and its project file is not
    // a saved recording's (or cannot be read). A journal beside a saved recording's project
    // file is a leftover (a stop that could not remove it, a copied folder) and says nothing.
    static bool isInterruptedRecording(const std::filesystem::path& bundle);

    // A given root is used as it is; without one the root is "Clipvane Projects" in the user's
    // Videos folder. Nothing is created on disk.
    explicit ProjectStore(std::optional<std::filesystem::path> rootDirectory = std::nullopt);

    const std::filesystem::path& rootDirectory() const { return rootDirectory_; }
    static std::filesystem::path defaultRootDirectory();

    // Creates the root and its missing parents; an existing folder is fine.
    void ensureRootDirectory() const;

    // Creates a new, empty package named "<yyyyMMdd-HHmmss>_<title part>_<6 hex>.clipvane".
    // The folder is always new: when the name is taken another suffix is drawn.
    std::filesystem::path createProjectBundle(
        std::string_view title, std::chrono::system_clock::time_point createdAt) const;
    // The same with the suffixes drawn from `nextSuffix` (lets tests make names collide).
    std::filesystem::path createProjectBundle(std::string_view title,
                                              std::chrono::system_clock::time_point createdAt,
                                              const std::function<std::string()>& nextSuffix) const;

    // The folder name for a title, a creation time (local time zone) and a suffix: control
    // characters dropped, blanks trimmed, "/" and ":" made "-", at most 32 characters (an empty
    // title gives "Recording"), and the whole name cut to 255 bytes on a character boundary.
    static std::string bundleFolderName(std::string_view title,
                                        std::chrono::system_clock::time_point createdAt,
                                        std::string_view suffix);

    // Atomic writes of "project.json" and "events.json" into an existing package; nothing is
    // written when encoding fails, and a missing package folder is an error, never created.
    void saveProject(const ClipvaneProject& project, const std::filesystem::path& bundle) const;
    void saveEventTrack(const RecordedEventTrack& track, const std::filesystem::path& bundle) const;

    // Both read only a regular file that is not a link, inside a package folder that is not a
    // link, up to the size limits above; running out of memory is notEnoughMemory.
    ClipvaneProject loadProject(const std::filesystem::path& bundle) const;
    // Decoded as the file streams in: memory follows the events, not the text.
    RecordedEventTrack loadEventTrack(const std::filesystem::path& bundle) const;

    // Readable projects newest first, damaged packages by folder name descending. A root that
    // does not exist lists as empty; one that cannot be listed throws. A package that is being
    // recorded into is left out; an interrupted one is damaged until it is recovered; a saved
    // one lists as the project it is, a leftover journal or not.
    ProjectLibrarySnapshot loadLibrarySnapshot() const;
    std::vector<SavedProjectSummary> listProjects() const;

    // Moves a package that is a direct child of the root (not a link) to the Trash and answers
    // where it went when known. Throws invalidBundleDirectory for anything else.
    std::optional<std::filesystem::path> moveProjectToTrash(
        const std::filesystem::path& bundle) const;

    bool operator==(const ProjectStore&) const = default;

  private:
    std::filesystem::path rootDirectory_;
};

}  // namespace clipvane
