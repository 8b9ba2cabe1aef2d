#pragma once

#include "ClipvaneModels/Geometry.hpp"
#include "ClipvaneModels/ProjectStore.hpp"
#include "Platform/Dispatch/RepeatingTimer.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "RecorderEngine/InputEventRecorder.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace clipvane {

// The input of a running recording written to its package as it comes, so that a recording cut
// short (a crash, kill -9, a power cut) can be finished later from what is on disk.
//
// The file "events.journal" holds JSON Lines: one compact JSON object per line, UTF-8.
// - First line, the header: {"captureRect": {"height", "width", "x", "y"}, "format":
//   "clipvane-events-journal", "version": 1}; the rectangle in screen points.
// - Then one line per record, "type" telling which. Times "t" are host-clock nanoseconds
//   (CLOCK_MONOTONIC), positions "x" and "y" global screen points, as the input recorder
//   takes them:
//   {"type": "pointer", "t", "x", "y"}
//   {"type": "click", "t", "x", "y", "button": "left"|"right"|"other", "phase": "down"|"up",
//    "clickCount", "modifiers"}
//   {"type": "scroll", "t", "x", "y", "deltaX", "deltaY", "isContinuous"}
//   {"type": "key", "t", "keyCode", "characters", "modifiers"}
//   {"type": "videoOrigin" | "systemAudioStart" | "micAudioStart", "value", "timescale"}: when
//   the first video frame, the first system-audio and the first microphone sample came, on the
//   host clock (the last line of each kind counts).
// A reader takes the lines up to the first one that is not whole: a line cut by the end of the
// file or damaged by a power cut ends the journal there.
//
// Lines wait in memory and are written every `writeInterval`; every `syncInterval` the journal
// and the package's media files are flushed to the disk. While the journal is open its file is
// locked (see ProjectStore::isRecordingInProgress). Beside it the journal keeps a reserve: disk
// space taken in advance, growing with the journal, that the stop gives back just before it
// writes the project files, so that a recording stopped by a full disk can still be saved.
class RecordingJournal {
  public:
    static constexpr std::string_view fileName = ProjectStore::eventsJournalFileName;
    static constexpr std::string_view reserveFileName = ".events.reserve";
    static constexpr std::string_view format = "clipvane-events-journal";
    static constexpr std::int64_t version = 1;
    static constexpr std::chrono::milliseconds writeInterval{250};
    static constexpr std::chrono::milliseconds syncInterval{1000};
    // Enough for the project files of a recording with little input, and several times the
    // journal's own size: a record takes several times more room in "events.json".
    static constexpr std::int64_t reserveBaseBytes = std::int64_t{1} << 20;
    static constexpr std::int64_t reservePerJournalByte = 8;

    struct Marks {
        std::optional<platform::MediaTime> videoOrigin;
        std::optional<platform::MediaTime> systemAudioStart;
        std::optional<platform::MediaTime> micAudioStart;
        bool operator==(const Marks&) const = default;
    };
    // Asked on the journal's thread at every write: the marks as they stand.
    using MarksProbe = std::function<Marks()>;

    // Creates the journal in the package (throws std::filesystem::filesystem_error when it
    // exists or cannot be made), locks it and writes the header to the disk.
    RecordingJournal(const std::filesystem::path& bundle, const ScreenRect& captureRect,
                     MarksProbe marks);
    // Closes.
    ~RecordingJournal();
    RecordingJournal(const RecordingJournal&) = delete;
    RecordingJournal& operator=(const RecordingJournal&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // From any thread; nothing is written from the caller's thread.
    void append(const InputEventRecorder::RawPointerRecord& record);
    void append(const InputEventRecorder::RawClickRecord& record);
    void append(const InputEventRecorder::RawScrollRecord& record);
    void append(const InputEventRecorder::RawKeyRecord& record);

    // Writes what waits and the latest marks, flushes the journal to the disk, stops its
    // thread and releases the lock. The file stays. Safe to call more than once.
    void close();
    // Gives the reserved space back to the disk.
    void releaseReserve();
    // Closes and deletes the journal and the reserve: the recording is saved.
    void remove();

    struct Contents {
        InputEventRecorder::StoppedRecording recording;
        Marks marks;
    };
    // Reads a journal back (a regular file that is not a link, up to the size the store reads
    // for an event track). Throws the file system's error, ProjectStoreError fileTooLarge, or
    // JsonCodingError dataCorrupted when the header is not a journal's.
    static Contents read(const std::filesystem::path& bundle);

  private:
    void queue(const std::string& line);
    void tick();
    void writePending();
    void syncToDisk();
    // Makes the names of the package's new files durable.
    void syncFolder();

    const std::filesystem::path bundle_;
    const std::filesystem::path path_;
    MarksProbe marks_;

    std::mutex lock_;
    std::string pending_;  // guarded by lock_

    // On the journal's thread (and in close, once the thread has ended).
    int fd_ = -1;
    int reserveFd_ = -1;
    std::int64_t reserved_ = 0;
    std::int64_t written_ = 0;
    Marks writtenMarks_;
    std::chrono::steady_clock::time_point lastSync_;
    std::array<int, 3> mediaFds_{-1, -1, -1};

    std::mutex closeLock_;
    std::unique_ptr<platform::RepeatingTimer> timer_;  // guarded by closeLock_
    bool closed_ = false;                              // guarded by closeLock_
};

}  // namespace clipvane
