#include "ClipvaneModels/ProjectStore.hpp"

#include "ClipvaneModels/CoreL10n.hpp"
#include "ClipvaneModels/JsonCoding.hpp"
#include "Platform/Desktop/Desktop.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/Log/MessageText.hpp"

#include <QStandardPaths>
#include <QString>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <stdexcept>

namespace clipvane {

namespace fs = std::filesystem;

namespace {

const QLoggingCategory& storeLog() {
    return platform::logCategory("ProjectStore");
}

// How many suffixes to draw before giving up on a name that keeps being taken.
constexpr int maximumCreateAttempts = 32;
// Titles keep this many characters (as the user sees them).
constexpr qsizetype maximumTitleCharacters = 32;

std::string withExtension(std::string name) {
    name += '.';
    name += ProjectStore::bundleExtension;
    return name;
}

bool hasBundleExtension(const fs::path& path) {
    return path.extension().string() == "." + std::string(ProjectStore::bundleExtension);
}

[[noreturn]] void throwErrno(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A write never makes the package folder: one removed from outside while its project was open
// would otherwise come back holding nothing but a project file.
void requireBundleFolder(const fs::path& bundle) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(bundle, ec))) {
        throwErrno("the project folder is missing", bundle, ENOENT);
    }
}

// One open file of a package. Only a regular file that is not a link is opened, so a crafted
// package can neither make the store read elsewhere nor hang it on a pipe or a device; a file
// above `limit` bytes is refused before anything is read.
class PackageFile {
  public:
    PackageFile(const fs::path& file, std::int64_t limit) : file_(file) {
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd_ < 0) {
            const int error = errno;
            throwErrno(error == ELOOP ? "cannot read a link as a package file" : "cannot read",
                       file, error);
        }
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
            const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
            ::close(fd_);
            throwErrno("not a regular file", file, error);
        }
        size_ = std::max<std::int64_t>(info.st_size, 0);
        if (size_ > limit) {
            ::close(fd_);
            throw ProjectStoreError(ProjectStoreError::Code::fileTooLarge, file);
        }
    }
    ~PackageFile() { ::close(fd_); }
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    std::int64_t size() const { return size_; }

    // Up to `capacity` next bytes; 0 at the end.
    std::size_t read(char* buffer, std::size_t capacity) {
        while (true) {
            const ssize_t n = ::read(fd_, buffer, capacity);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throwErrno("cannot read", file_, errno);
        }
    }

    std::string readAll() {
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(size_));
        char buffer[65536];
        while (const std::size_t n = read(buffer, sizeof buffer)) bytes.append(buffer, n);
        return bytes;
    }

  private:
    fs::path file_;
    int fd_ = -1;
    std::int64_t size_ = 0;
};

// Runs the reading of a package file. Memory that runs out on the way (a crafted file can ask
// for a lot) is a clear error about that file, never an abort.
template <typename Read>
auto guardedRead(const fs::path& file, Read read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        throw ProjectStoreError(ProjectStoreError::Code::notEnoughMemory, file);
    } catch (const std::length_error&) {
        throw ProjectStoreError(ProjectStoreError::Code::notEnoughMemory, file);
    }
}

// A package folder named with a separator at its end is still the folder itself.
fs::path withoutTrailingSeparator(const fs::path& path) {
    return path.has_filename() || !path.has_parent_path() ? path : path.parent_path();
}

// Something exists at the path (a dangling link counts).
bool itemExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The package's own file is replaced, never what a link in its place points to.
void writePackageFile(const fs::path& file, std::string_view bytes) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        qCWarning(storeLog()) << "replacing a link in a package:" << file.c_str();
        fs::remove(file);
    }
    writeFileAtomically(file, bytes);
}

std::string failureDescription(const std::exception& error) {
    if (const auto* store = dynamic_cast<const ProjectStoreError*>(&error)) {
        return store->description();
    }
    if (const auto* coding = dynamic_cast<const JsonCodingError*>(&error)) {
        return coding->description();
    }
    return error.what();
}

std::string stamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The longest prefix of `text` whose UTF-8 form fits in `budget` bytes, cut after a whole
// character as the user sees it, or after a whole code point when not even one of those fits.
QString fitToBytes(const QString& text, std::size_t budget) {
    if (static_cast<std::size_t>(text.toUtf8().size()) <= budget) {
        return text;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype fitting = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (static_cast<std::size_t>(text.left(at).toUtf8().size()) > budget) {
            break;
        }
        fitting = at;
    }
    if (fitting > 0) {
        return text.left(fitting);
    }
    QString prefix;
    for (const char32_t c : text.toUcs4()) {
        QString next = prefix + QString::fromUcs4(&c, 1);
        if (static_cast<std::size_t>(next.toUtf8().size()) > budget) {
            break;
        }
        prefix = std::move(next);
    }
    return prefix;
}

QString titlePart(std::string_view title) {
    QString cleaned;
    for (const char32_t c :
         QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())).toUcs4()) {
        if (!isControl(c)) {
            cleaned += QString::fromUcs4(&c, 1);
        }
    }
    cleaned = cleaned.trimmed();
    cleaned.replace('/', '-');
    cleaned.replace(':', '-');
    if (cleaned.isEmpty()) {
        return QStringLiteral("Recording");
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, cleaned);
    qsizetype count = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (++count == maximumTitleCharacters) {
            return cleaned.left(at);
        }
    }
    return cleaned;
}

std::string newSuffix() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().left(6).toStdString();
}

fs::path resolvedOrEmpty(const fs::path& path) {
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::path() : resolved;
}

}  // namespace

// ---- ProjectStoreError ---------------------------------------------------------------------

namespace {

std::string errorText(ProjectStoreError::Code code, const std::string& path) {
    switch (code) {
        case ProjectStoreError::Code::invalidBundleDirectory:
            return CoreL10n::localized("Not a valid Clipvane project folder: %@", {path});
        case ProjectStoreError::Code::projectFileMissing:
            return CoreL10n::localized("The project file is missing: %@", {path});
        case ProjectStoreError::Code::eventsFileMissing:
            return CoreL10n::localized("The event track file is missing: %@", {path});
        case ProjectStoreError::Code::fileTooLarge:
            return CoreL10n::localized("The file is too large to open: %@", {path});
        case ProjectStoreError::Code::notEnoughMemory:
            return CoreL10n::localized("There is not enough memory to open: %@", {path});
        case ProjectStoreError::Code::recordingInterrupted:
            return CoreL10n::localized("The recording was interrupted before it was saved.");
    }
    return path;
}

}  // namespace

ProjectStoreError::ProjectStoreError(Code code, fs::path url)
    : platform::Error(errorText(code, platform::messagePath(url))),
      code_(code),
      url_(std::move(url)),
      detail_(platform::messagePath(url_)) {}

std::string ProjectStoreError::description() const {
    return errorText(code_, detail_);
}

// ---- ProjectStore --------------------------------------------------------------------------

bool ProjectStore::isRecordingInProgress(const fs::path& bundle) {
    const fs::path journal = bundle / std::string(eventsJournalFileName);
    const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    // The recorder's exclusive lock goes with its process, whatever way that ends.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

bool ProjectStore::hasLeftoverJournal(const fs::path& bundle) {
    std::error_code ec;
    return fs::is_regular_file(
               fs::symlink_status(bundle / std::string(eventsJournalFileName), ec)) &&
           !isRecordingInProgress(bundle);
}

bool ProjectStore::isSavedRecording(const ClipvaneProject& project) {
    return project.recording.durationSeconds > 0.0;
}

bool ProjectStore::isInterruptedRecording(const fs::path& bundle) {
    if (!hasLeftoverJournal(bundle)) return false;
    try {
        return !isSavedRecording(ProjectStore(bundle.parent_path()).loadProject(bundle));
    } catch (const std::exception&) {
        return true;
    }
}

ProjectStore::ProjectStore(std::optional<fs::path> rootDirectory)
    : rootDirectory_(rootDirectory ? std::move(*rootDirectory) : defaultRootDirectory()) {}

fs::path ProjectStore::defaultRootDirectory() {
    QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    fs::path base;
    if (movies.isEmpty()) {
        const QString home = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
        base = fs::path(home.toStdString()) / "Movies";
    } else {
        base = movies.toStdString();
    }
    return base / std::string(libraryFolderName);
}

void ProjectStore::ensureRootDirectory() const {
    fs::create_directories(rootDirectory_);
}

std::string ProjectStore::bundleFolderName(std::string_view title,
                                           std::chrono::system_clock::time_point createdAt,
                                           std::string_view suffix) {
    const std::string head = stamp(createdAt) + "_";
    const std::string tail = withExtension("_" + std::string(suffix));
    const std::size_t fixed = head.size() + tail.size();
    const std::size_t budget = fixed < maximumFolderNameBytes ? maximumFolderNameBytes - fixed : 0;
    return head + fitToBytes(titlePart(title), budget).toStdString() + tail;
}

fs::path ProjectStore::createProjectBundle(std::string_view title,
                                           std::chrono::system_clock::time_point createdAt) const {
    return createProjectBundle(title, createdAt, newSuffix);
}

fs::path ProjectStore::createProjectBundle(std::string_view title,
                                           std::chrono::system_clock::time_point createdAt,
                                           const std::function<std::string()>& nextSuffix) const {
    ensureRootDirectory();
    for (int attempt = 0; attempt < maximumCreateAttempts; ++attempt) {
        const fs::path bundle = rootDirectory_ / bundleFolderName(title, createdAt, nextSuffix());
        // Exclusive: an existing folder is never taken over, since a failed start deletes the
        // package with everything in it.
        if (::mkdir(bundle.c_str(), 0755) == 0) {
            return bundle;
        }
        if (errno != EEXIST) {
            throwErrno("cannot create the project folder", bundle, errno);
        }
    }
    throwErrno("cannot create the project folder", rootDirectory_, EEXIST);
}

void ProjectStore::saveProject(const ClipvaneProject& project, const fs::path& bundle) const {
    const std::string bytes = encodeProjectFile(project);
    requireBundleFolder(bundle);
    writePackageFile(bundle / std::string(projectFileName), bytes);
}

void ProjectStore::saveEventTrack(const RecordedEventTrack& track, const fs::path& bundle) const {
    const std::string bytes = encodeEventTrackFile(track);
    requireBundleFolder(bundle);
    writePackageFile(bundle / std::string(eventsFileName), bytes);
}

void ProjectStore::requireBundleNotLink(const fs::path& bundle) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(withoutTrailingSeparator(bundle), ec))) {
        throw ProjectStoreError(ProjectStoreError::Code::invalidBundleDirectory, bundle);
    }
}

ClipvaneProject ProjectStore::loadProject(const fs::path& bundle) const {
    requireBundleNotLink(bundle);
    const fs::path file = bundle / std::string(projectFileName);
    if (!itemExists(file)) {
        throw ProjectStoreError(ProjectStoreError::Code::projectFileMissing, file);
    }
    return guardedRead(file, [&] {
        PackageFile input(file, maximumProjectFileBytes);
        return decodeProjectFile(input.readAll());
    });
}

RecordedEventTrack ProjectStore::loadEventTrack(const fs::path& bundle) const {
    requireBundleNotLink(bundle);
    const fs::path file = bundle / std::string(eventsFileName);
    if (!itemExists(file)) {
        throw ProjectStoreError(ProjectStoreError::Code::eventsFileMissing, file);
    }
    return guardedRead(file, [&] {
        PackageFile input(file, maximumEventsFileBytes);
        return decodeEventTrackStream(
            [&](char* buffer, std::size_t capacity) { return input.read(buffer, capacity); });
    });
}

ProjectLibrarySnapshot ProjectStore::loadLibrarySnapshot() const {
    ProjectLibrarySnapshot snapshot;
    std::error_code ec;
    // A root that is not there (a dangling link included) is an empty library.
    const bool rootExists = fs::exists(rootDirectory_, ec);
    if (ec) {
        throw fs::filesystem_error("cannot list the project library", rootDirectory_, ec);
    }
    if (!rootExists) {
        return snapshot;
    }
    std::vector<fs::path> packages;
    fs::directory_iterator it(rootDirectory_, ec);
    if (ec) {
        throw fs::filesystem_error("cannot list the project library", rootDirectory_, ec);
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        const std::string name = entry.filename().string();
        if (!name.starts_with('.') && hasBundleExtension(entry)) {
            packages.push_back(entry);
        }
    }
    if (ec) {
        throw fs::filesystem_error("cannot list the project library", rootDirectory_, ec);
    }

    for (const fs::path& bundle : packages) {
        const fs::path projectFile = bundle / std::string(projectFileName);
        const bool isLink = fs::is_symlink(fs::symlink_status(bundle, ec));
        // Not a finished package yet, nor a damaged one.
        if (!isLink && isRecordingInProgress(bundle)) continue;
        const bool journalLeft = !isLink && hasLeftoverJournal(bundle);
        bool interrupted = false;
        try {
            // A package that is a link is not followed: it could lead anywhere.
            if (isLink) {
                throw ProjectStoreError(ProjectStoreError::Code::invalidBundleDirectory, bundle);
            }
            std::optional<ClipvaneProject> project;
            try {
                project = loadProject(bundle);
            } catch (const std::exception&) {
                if (!journalLeft) throw;
            }
            // Its project file describes the recording as it began, not what was recorded.
            interrupted = journalLeft && !(project && isSavedRecording(*project));
            if (interrupted) {
                throw ProjectStoreError(ProjectStoreError::Code::recordingInterrupted, bundle);
            }
            snapshot.projects.push_back({bundle, std::move(*project)});
            continue;
        } catch (const std::exception& error) {
            CorruptedProjectSummary damaged;
            damaged.bundleURL = bundle;
            damaged.folderName = bundle.stem().string();
            damaged.kind = !isLink && !interrupted && itemExists(projectFile)
                               ? CorruptedProjectKind::corruptedMetadata
                               : CorruptedProjectKind::incompleteRecording;
            damaged.hasRecoverableVideo =
                !isLink && fs::is_regular_file(fs::symlink_status(
                               bundle / std::string(recoverableVideoFileName), ec));
            damaged.errorDescription = failureDescription(error);
            snapshot.corrupted.push_back(std::move(damaged));
        }
    }

    std::stable_sort(snapshot.projects.begin(), snapshot.projects.end(),
                     [](const SavedProjectSummary& a, const SavedProjectSummary& b) {
                         return a.project.recording.createdAt > b.project.recording.createdAt;
                     });
    std::stable_sort(snapshot.corrupted.begin(), snapshot.corrupted.end(),
                     [](const CorruptedProjectSummary& a, const CorruptedProjectSummary& b) {
                         return a.folderName > b.folderName;
                     });
    return snapshot;
}

std::vector<SavedProjectSummary> ProjectStore::listProjects() const {
    return loadLibrarySnapshot().projects;
}

std::optional<fs::path> ProjectStore::moveProjectToTrash(const fs::path& bundle) const {
    const auto invalid = [&] {
        return ProjectStoreError(ProjectStoreError::Code::invalidBundleDirectory, bundle);
    };
    if (!hasBundleExtension(bundle)) {
        throw invalid();
    }
    // Only a package of this library goes: a direct child of the root, itself and not a link to
    // something elsewhere.
    std::error_code ec;
    const fs::path root = resolvedOrEmpty(rootDirectory_);
    const fs::path parent = resolvedOrEmpty(fs::absolute(bundle, ec).parent_path());
    const std::string name = bundle.filename().string();
    if (root.empty() || parent != root || name == "." || name == ".." ||
        fs::is_symlink(fs::symlink_status(bundle, ec))) {
        throw invalid();
    }
    return platform::moveToTrash(parent / name);
}

}  // namespace clipvane
