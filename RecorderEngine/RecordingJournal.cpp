#include "RecorderEngine/RecordingJournal.hpp"

#include "ClipvaneModels/JsonCoding.hpp"
#include "ClipvaneModels/RecordedEvents.hpp"
#include "Platform/Log/Log.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>
#include <utility>

namespace clipvane {

namespace fs = std::filesystem;

namespace {

const QLoggingCategory& journalLog() {
    return platform::logCategory("RecordingJournal");
}

// The package's media files, flushed to the disk with the journal.
constexpr std::array<const char*, 3> mediaFileNames = {"raw_screen.mov", "sys_audio.caf",
                                                       "mic_audio.caf"};

[[noreturn]] void throwErrno(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

bool isFinite(std::initializer_list<double> values) {
    for (const double value : values) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

std::int64_t nanoseconds(std::uint64_t timestamp) {
    return timestamp > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX
                                                             : static_cast<std::int64_t>(timestamp);
}

Json markLine(std::string_view type, const platform::MediaTime& time) {
    return Json{{"type", type}, {"value", time.value}, {"timescale", time.timescale}};
}

// One record line into `contents`; false for a line that is not a whole record.
bool readRecord(std::string_view line, RecordingJournal::Contents& contents) {
    try {
        const JsonDocument json = parseStoredJson(line);
        const JsonObjectReader reader(json, "journal");
        const auto type = reader.required<std::string>("type");
        const auto time = [&] {
            const std::int64_t t = reader.required<std::int64_t>("t");
            if (t < 0) throw JsonCodingError(JsonCodingError::Code::typeMismatch, "journal.t");
            return static_cast<std::uint64_t>(t);
        };
        const auto location = [&] {
            return InputEventRecorder::ScreenPoint{reader.required<double>("x"),
                                                   reader.required<double>("y")};
        };
        auto& recording = contents.recording;
        if (type == "pointer") {
            recording.pointerRecords.push_back({time(), location()});
        } else if (type == "click") {
            InputEventRecorder::RawClickRecord click;
            click.timestampNs = time();
            click.location = location();
            click.button = reader.required<MouseButton>("button");
            click.phase = reader.required<ClickPhase>("phase");
            click.clickCount = reader.required<std::int64_t>("clickCount");
            if (click.clickCount < 1) return false;
            click.modifiers = reader.required<KeyModifierFlags>("modifiers");
            recording.clickRecords.push_back(click);
        } else if (type == "scroll") {
            recording.scrollRecords.push_back(
                {time(), location(), reader.required<double>("deltaX"),
                 reader.required<double>("deltaY"), reader.required<bool>("isContinuous")});
        } else if (type == "key") {
            recording.keyRecords.push_back({time(), reader.required<std::uint16_t>("keyCode"),
                                            reader.required<std::string>("characters"),
                                            reader.required<KeyModifierFlags>("modifiers")});
        } else if (type == "videoOrigin" || type == "systemAudioStart" || type == "micAudioStart") {
            const std::int64_t timescale = reader.required<std::int64_t>("timescale");
            if (timescale <= 0 || timescale > INT32_MAX) return false;
            const auto mark = platform::MediaTime::make(reader.required<std::int64_t>("value"),
                                                        static_cast<std::int32_t>(timescale));
            auto& marks = contents.marks;
            (type == "videoOrigin"        ? marks.videoOrigin
             : type == "systemAudioStart" ? marks.systemAudioStart
                                          : marks.micAudioStart) = mark;
        }
        // Records of a kind this version does not know are passed over.
        return true;
    } catch (const JsonCodingError&) {
        return false;
    }
}

ScreenRect readHeader(std::string_view line) {
    const auto notAJournal = [] {
        return JsonCodingError(JsonCodingError::Code::dataCorrupted,
                               "events.journal: not a recording journal");
    };
    try {
        const JsonDocument json = parseStoredJson(line);
        const JsonObjectReader reader(json, "journal");
        if (reader.required<std::string>("format") != RecordingJournal::format ||
            reader.required<std::int64_t>("version") != RecordingJournal::version) {
            throw notAJournal();
        }
        const auto rect = reader.required<ScreenRect>("captureRect");
        if (!isFinite({rect.x, rect.y, rect.width, rect.height})) throw notAJournal();
        return rect;
    } catch (const JsonCodingError&) {
        throw notAJournal();
    }
}

}  // namespace

RecordingJournal::RecordingJournal(const fs::path& bundle, const ScreenRect& captureRect,
                                   MarksProbe marks)
    : bundle_(bundle), path_(bundle / std::string(fileName)), marks_(std::move(marks)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                 0644);
    if (fd_ < 0) throwErrno("cannot create the recording journal", path_, errno);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd_);
        throwErrno("cannot lock the recording journal", path_, error);
    }
    const Json header{{"format", format},
                      {"version", version},
                      {"captureRect", JsonCoder<ScreenRect>::encode(captureRect)}};
    const std::string first = header.dump() + "\n";
    const ssize_t n = ::write(fd_, first.data(), first.size());
    int error = 0;
    if (n != static_cast<ssize_t>(first.size())) {
        error = n < 0 ? errno : ENOSPC;
    } else if (::fdatasync(fd_) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
        throwErrno("cannot write the recording journal", path_, error);
    }
    written_ = static_cast<std::int64_t>(first.size());

    const fs::path reserve = bundle / std::string(reserveFileName);
    reserveFd_ =
        ::open(reserve.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    lastSync_ = std::chrono::steady_clock::now();
    syncToDisk();
    // The journal's name must outlast a power cut with the project file's: without it the
    // package would list as a finished recording of no length.
    syncFolder();

    timer_ = std::make_unique<platform::RepeatingTimer>(
        "com.clipvane.capture.journal", writeInterval, writeInterval, [this] { tick(); });
}

RecordingJournal::~RecordingJournal() {
    close();
    if (reserveFd_ >= 0) ::close(reserveFd_);
}

void RecordingJournal::queue(const std::string& line) {
    std::lock_guard guard(lock_);
    pending_ += line;
    pending_ += '\n';
}

void RecordingJournal::append(const InputEventRecorder::RawPointerRecord& record) {
    if (!isFinite({record.location.x, record.location.y})) return;
    queue(Json{{"type", "pointer"},
               {"t", nanoseconds(record.timestampNs)},
               {"x", record.location.x},
               {"y", record.location.y}}
              .dump());
}

void RecordingJournal::append(const InputEventRecorder::RawClickRecord& record) {
    if (!isFinite({record.location.x, record.location.y})) return;
    queue(Json{{"type", "click"},
               {"t", nanoseconds(record.timestampNs)},
               {"x", record.location.x},
               {"y", record.location.y},
               {"button", JsonCoder<MouseButton>::encode(record.button)},
               {"phase", JsonCoder<ClickPhase>::encode(record.phase)},
               {"clickCount", record.clickCount},
               {"modifiers", record.modifiers.rawValue}}
              .dump());
}

void RecordingJournal::append(const InputEventRecorder::RawScrollRecord& record) {
    if (!isFinite({record.location.x, record.location.y, record.deltaX, record.deltaY})) return;
    queue(Json{{"type", "scroll"},
               {"t", nanoseconds(record.timestampNs)},
               {"x", record.location.x},
               {"y", record.location.y},
               {"deltaX", record.deltaX},
               {"deltaY", record.deltaY},
               {"isContinuous", record.isContinuous}}
              .dump());
}

void RecordingJournal::append(const InputEventRecorder::RawKeyRecord& record) {
    // Characters that are not UTF-8 are replaced rather than lose the key.
    queue(Json{{"type", "key"},
               {"t", nanoseconds(record.timestampNs)},
               {"keyCode", record.keyCode},
               {"characters", record.characters},
               {"modifiers", record.modifiers.rawValue}}
              .dump(-1, ' ', false, Json::error_handler_t::replace));
}

void RecordingJournal::tick() {
    const Marks marks = marks_ ? marks_() : Marks{};
    if (marks != writtenMarks_) {
        std::string lines;
        const auto add = [&](std::string_view type, const std::optional<platform::MediaTime>& now,
                             const std::optional<platform::MediaTime>& before) {
            if (now && now != before && now->isNumeric())
                lines += markLine(type, *now).dump() + "\n";
        };
        add("videoOrigin", marks.videoOrigin, writtenMarks_.videoOrigin);
        add("systemAudioStart", marks.systemAudioStart, writtenMarks_.systemAudioStart);
        add("micAudioStart", marks.micAudioStart, writtenMarks_.micAudioStart);
        writtenMarks_ = marks;
        std::lock_guard guard(lock_);
        pending_ += lines;
    }
    writePending();
    if (std::chrono::steady_clock::now() - lastSync_ >= syncInterval) {
        lastSync_ = std::chrono::steady_clock::now();
        syncToDisk();
    }
}

void RecordingJournal::writePending() {
    std::string batch;
    {
        std::lock_guard guard(lock_);
        batch.swap(pending_);
    }
    std::size_t done = 0;
    while (done < batch.size()) {
        const ssize_t n = ::write(fd_, batch.data() + done, batch.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    written_ += static_cast<std::int64_t>(done);
    if (done < batch.size()) {
        // A full disk: what did not fit waits for the next write, in front of what came since.
        std::lock_guard guard(lock_);
        pending_.insert(0, batch, done, std::string::npos);
    }
}

void RecordingJournal::syncFolder() {
    const int folder = ::open(bundle_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void RecordingJournal::syncToDisk() {
    ::fdatasync(fd_);
    // The media writers write through their own files; flushing the same files from here puts
    // what they wrote on the disk as well, so a power cut loses no more than a kill does.
    bool newFiles = false;
    for (std::size_t i = 0; i < mediaFileNames.size(); ++i) {
        if (mediaFds_[i] < 0) {
            mediaFds_[i] = ::open((bundle_ / mediaFileNames[i]).c_str(),
                                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
            newFiles = newFiles || mediaFds_[i] >= 0;
        }
        if (mediaFds_[i] >= 0) ::fdatasync(mediaFds_[i]);
    }
    if (newFiles) syncFolder();
    const std::int64_t wanted = reserveBaseBytes + reservePerJournalByte * written_;
    if (reserveFd_ >= 0 && wanted > reserved_ && ::posix_fallocate(reserveFd_, 0, wanted) == 0) {
        reserved_ = wanted;
    }
}

void RecordingJournal::close() {
    std::unique_ptr<platform::RepeatingTimer> timer;
    {
        std::lock_guard guard(closeLock_);
        if (closed_) return;
        closed_ = true;
        timer = std::move(timer_);
    }
    // Waits for a write in progress; none starts after this.
    if (timer) timer->cancel();
    timer.reset();
    tick();
    if (::fdatasync(fd_) != 0) {
        qCWarning(journalLog()) << "the journal could not be flushed:" << std::strerror(errno);
    }
    for (int& media : mediaFds_) {
        if (media >= 0) ::close(std::exchange(media, -1));
    }
    ::close(std::exchange(fd_, -1));  // and with it the lock
}

void RecordingJournal::releaseReserve() {
    close();
    if (reserveFd_ >= 0) ::close(std::exchange(reserveFd_, -1));
    std::error_code ignored;
    fs::remove(bundle_ / std::string(reserveFileName), ignored);
}

void RecordingJournal::remove() {
    releaseReserve();
    std::error_code ignored;
    fs::remove(path_, ignored);
}

RecordingJournal::Contents RecordingJournal::read(const fs::path& bundle) {
    const fs::path file = bundle / std::string(fileName);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) throwErrno("cannot read", file, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throwErrno("not a regular file", file, EINVAL);
    if (info.st_size > ProjectStore::maximumEventsFileBytes) {
        throw ProjectStoreError(ProjectStoreError::Code::fileTooLarge, file);
    }

    Contents contents;
    std::optional<ScreenRect> captureRect;
    std::string line;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno("cannot read", file, errno);
        if (n == 0) break;
        std::string_view chunk(buffer, static_cast<std::size_t>(n));
        while (!chunk.empty()) {
            const std::size_t end = chunk.find('\n');
            if (end == std::string_view::npos) {
                line.append(chunk);
                break;
            }
            line.append(chunk.substr(0, end));
            chunk.remove_prefix(end + 1);
            if (!captureRect) {
                captureRect = readHeader(line);
                contents.recording.captureRect = *captureRect;
            } else if (!readRecord(line, contents)) {
                return contents;
            }
            line.clear();
        }
    }
    // A last line without its line break was cut off; a journal without a whole header is none.
    if (!captureRect) contents.recording.captureRect = readHeader(line);
    return contents;
}

}  // namespace clipvane
