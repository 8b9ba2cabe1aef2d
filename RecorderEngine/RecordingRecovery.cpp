#include "RecorderEngine/RecordingRecovery.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/HostClockConverter.hpp"
#include "ClipvaneModels/JsonCoding.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/Media/AudioFileReader.hpp"
#include "Platform/Media/FFmpegSupport.hpp"
#include "Platform/Media/FragmentedMovie.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "RecorderEngine/InputEventRecorder.hpp"
#include "RecorderEngine/RecordingJournal.hpp"
#include "RecorderEngine/ScreenRecorderSession.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>

namespace clipvane {

namespace fs = std::filesystem;

RecordingRecoveryError::RecordingRecoveryError(Code code, std::string detail)
    : platform::Error(detail), code_(code), detail_(std::move(detail)) {}

std::string RecordingRecoveryError::description() const {
    switch (code_) {
        case Code::recordingInProgress:
            return CoreL10n::localized("This recording is still in progress.");
        case Code::videoUnreadable:
            return CoreL10n::localized("The recording’s video can’t be read: %@", {detail_});
        case Code::nothingRecorded:
            return CoreL10n::localized("An interrupted recording held no video and was removed.");
    }
    return detail_;
}

namespace {

const QLoggingCategory& recoveryLog() {
    return platform::logCategory("RecordingRecovery");
}

// The recorder's own file names: recovery finishes what the recorder wrote, whatever the
// project file says.
constexpr const char* movieFileName = "raw_screen.mov";
constexpr const char* systemAudioFileName = "sys_audio.caf";
constexpr const char* micAudioFileName = "mic_audio.caf";

// Decoding starts this far before the end the movie's index states, so that the key frame
// before a cut-off last fragment is reached and the decodable end is found.
constexpr double tailSeconds = 3.0;

// The journal's lock, held while the package is finished: no recorder and no second finisher
// can be at work on it meanwhile.
class JournalLock {
  public:
    explicit JournalLock(const fs::path& bundle) {
        const fs::path file = bundle / std::string(RecordingJournal::fileName);
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd_ < 0) {
            throw fs::filesystem_error("cannot read", file,
                                       std::error_code(errno, std::generic_category()));
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            throw RecordingRecoveryError(RecordingRecoveryError::Code::recordingInProgress);
        }
    }
    ~JournalLock() { ::close(fd_); }
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

  private:
    int fd_ = -1;
};

// The frames of the movie's first video track up to `lastSeconds` on the time line that starts
// with its first frame, counted from the packets without decoding them.
std::int64_t framesUpTo(const fs::path& movie, double lastSeconds) {
    const platform::ffmpeg::FormatInputPtr input = platform::ffmpeg::openInputFile(movie);
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return 0;
    const double timeBase = av_q2d(input->streams[index]->time_base);
    std::vector<std::int64_t> times;
    const platform::ffmpeg::PacketPtr packet = platform::ffmpeg::makePacket();
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index && packet->pts != AV_NOPTS_VALUE) {
            times.push_back(packet->pts);
        }
        av_packet_unref(packet.get());
    }
    if (times.empty()) return 0;
    const std::int64_t first = *std::min_element(times.begin(), times.end());
    return std::count_if(times.begin(), times.end(), [&](std::int64_t pts) {
        return static_cast<double>(pts - first) * timeBase <= lastSeconds + 1e-6;
    });
}

}  // namespace

RecordingRecovery::DecodableMovie RecordingRecovery::decodableMovie(const fs::path& movie,
                                                                    double nominalFPS) {
    try {
        platform::VideoFileReader reader(movie);
        const platform::VideoFileInfo info = reader.info();
        const double rate =
            std::isfinite(nominalFPS) && nominalFPS > 0 ? nominalFPS : info.nominalFrameRate;
        reader.seek(std::max(0.0, info.durationSeconds - tailSeconds));
        double last = 0.0;
        while (auto frame = reader.nextFrame()) {
            const double t = frame->presentationTime.seconds();
            if (std::isfinite(t)) last = std::max(last, t);
        }
        DecodableMovie length;
        length.size = PixelSize{info.width, info.height};
        length.durationSeconds = last + 1.0 / std::max(rate, 15.0);
        length.frameCount = framesUpTo(movie, last);
        return length;
    } catch (const platform::MediaError& error) {
        throw RecordingRecoveryError(RecordingRecoveryError::Code::videoUnreadable,
                                     error.description());
    }
}

RecordingRecovery::DecodableMovie RecordingRecovery::salvageMovie(const fs::path& movie,
                                                                  double nominalFPS) {
    platform::FragmentedMovieLayout layout;
    try {
        layout = platform::keepWholeFragments(movie);
    } catch (const fs::filesystem_error& error) {
        // A movie that cannot be read is reported by the decoding below.
        qCWarning(recoveryLog()) << "the movie's fragments cannot be checked:" << error.what();
    }
    DecodableMovie length;
    try {
        length = decodableMovie(movie, nominalFPS);
    } catch (const RecordingRecoveryError& error) {
        if (!layout.holdsNoFragment()) throw;
        throw RecordingRecoveryError(RecordingRecoveryError::Code::nothingRecorded, error.detail());
    }
    if (length.frameCount <= 0) {
        throw RecordingRecoveryError(layout.holdsNoFragment()
                                         ? RecordingRecoveryError::Code::nothingRecorded
                                         : RecordingRecoveryError::Code::videoUnreadable);
    }
    return length;
}

namespace {

// True when the audio file reads and holds sound.
bool holdsAudio(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return false;
    try {
        return platform::AudioFileReader(file).lengthFrames() > 0;
    } catch (const std::exception&) {
        return false;
    }
}

double offsetFrom(const std::optional<platform::MediaTime>& start,
                  const std::optional<platform::MediaTime>& origin) {
    return start && origin ? HostClockConverter::secondsBetween(*start, *origin) : 0.0;
}

std::chrono::system_clock::time_point modificationTime(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::chrono::system_clock::now();
    return std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
}

// True when the package's events file holds more of some kind of event than the track made
// from the journal: that file was saved (by a stop that ended between its two files), and the
// journal, cut short or another recording's, would lose events in its place.
bool eventsFileHoldsMore(const ProjectStore& store, const fs::path& bundle,
                         const RecordedEventTrack& fromJournal) {
    RecordedEventTrack saved;
    try {
        saved = store.loadEventTrack(bundle);
    } catch (const ProjectStoreError& error) {
        if (error.code() == ProjectStoreError::Code::eventsFileMissing) return false;
        throw;
    } catch (const JsonCodingError& error) {
        // Written in one step, so one that does not read was damaged, not cut short.
        qCWarning(recoveryLog()) << "the events file does not read:" << error.what();
        return false;
    }
    return saved.pointerSamples.size() > fromJournal.pointerSamples.size() ||
           saved.clicks.size() > fromJournal.clicks.size() ||
           saved.scrolls.size() > fromJournal.scrolls.size() ||
           saved.keystrokes.size() > fromJournal.keystrokes.size();
}

void setAsideLocked(const fs::path& bundle) {
    fs::rename(bundle / std::string(RecordingJournal::fileName),
               bundle / std::string(RecordingRecovery::leftoverJournalFileName));
    std::error_code ignored;
    fs::remove(bundle / std::string(RecordingJournal::reserveFileName), ignored);
    qCInfo(recoveryLog()) << "a leftover journal was set aside in" << bundle.c_str();
}

template <typename Event>
void dropAfter(std::vector<Event>& events, double end) {
    std::erase_if(events, [end](const Event& event) { return event.timestamp > end; });
}

}  // namespace

void RecordingRecovery::dropInputAfter(RecordedEventTrack& track, double endSeconds) {
    dropAfter(track.pointerSamples, endSeconds);
    dropAfter(track.clicks, endSeconds);
    dropAfter(track.scrolls, endSeconds);
    dropAfter(track.keystrokes, endSeconds);
}

SavedProjectSummary RecordingRecovery::recover(const ProjectStore& store, const fs::path& bundle) {
    ProjectStore::requireBundleNotLink(bundle);
    const JournalLock lock(bundle);
    // The project as the recording began: identity, title, source and the recorder's choices.
    ClipvaneProject project = store.loadProject(bundle);
    // Saved already: the journal beside it is a leftover, and the package is as it should be.
    if (ProjectStore::isSavedRecording(project)) {
        setAsideLocked(bundle);
        return SavedProjectSummary{bundle, project};
    }

    RecordingJournal::Contents journal;
    try {
        journal = RecordingJournal::read(bundle);
    } catch (const std::exception& error) {
        // The recording itself is in the media files; only its input is lost.
        qCWarning(recoveryLog()) << "the journal cannot be read:" << error.what();
    }

    const fs::path movie = bundle / movieFileName;
    DecodableMovie length;
    try {
        length = salvageMovie(movie, project.recording.nominalFPS);
    } catch (const RecordingRecoveryError& error) {
        // Only the header was written before the recording broke off: nothing can ever be
        // opened from this package, and a package that never opens only stands in the way.
        if (error.code() == RecordingRecoveryError::Code::nothingRecorded) {
            removeRecordingPackage(bundle);
        }
        throw;
    }
    const auto& marks = journal.marks;

    RecordedEventTrack track;
    if (marks.videoOrigin) {
        track = InputEventRecorder::buildTrack(std::move(journal.recording), *marks.videoOrigin);
        dropInputAfter(track, length.durationSeconds);
    }

    RecordingMetadata& recording = project.recording;
    // The recording ended when its movie was last written.
    recording.createdAt = modificationTime(movie);
    recording.durationSeconds = length.durationSeconds;
    recording.videoSize = length.size;
    recording.videoFrameCount = length.frameCount;
    recording.videoFileName = movieFileName;
    recording.eventsFileName = std::string(ProjectStore::eventsFileName);
    // Each audio file that reads is kept, starting where the journal says its sound began.
    const auto keepAudio = [&](const char* name, const std::optional<platform::MediaTime>& start,
                               bool& has, std::optional<std::string>& fileName, double& offset) {
        has = holdsAudio(bundle / name);
        fileName = has ? std::optional<std::string>(name) : std::nullopt;
        offset = has ? offsetFrom(start, marks.videoOrigin) : 0.0;
    };
    keepAudio(systemAudioFileName, marks.systemAudioStart, recording.hasSystemAudio,
              recording.systemAudioFileName, recording.systemAudioStartOffset);
    keepAudio(micAudioFileName, marks.micAudioStart, recording.hasMicAudio,
              recording.micAudioFileName, recording.micAudioStartOffset);

    // The space the recorder kept back makes room for the two files on a disk that is full.
    std::error_code ignored;
    fs::remove(bundle / std::string(RecordingJournal::reserveFileName), ignored);
    if (!eventsFileHoldsMore(store, bundle, track)) store.saveEventTrack(track, bundle);
    store.saveProject(project, bundle);
    fs::remove(bundle / std::string(RecordingJournal::fileName), ignored);
    return SavedProjectSummary{bundle, project};
}

bool RecordingRecovery::setAsideLeftoverJournal(const ProjectStore& store, const fs::path& bundle) {
    ProjectStore::requireBundleNotLink(bundle);
    const JournalLock lock(bundle);
    if (!ProjectStore::isSavedRecording(store.loadProject(bundle))) return false;
    setAsideLocked(bundle);
    return true;
}

}  // namespace clipvane
