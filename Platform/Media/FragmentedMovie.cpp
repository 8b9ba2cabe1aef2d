#include "Platform/Media/FragmentedMovie.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace clipvane::platform {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void throwSystemError(const char* what, const fs::path& file) {
    throw fs::filesystem_error(what, file, std::error_code(errno, std::generic_category()));
}

class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const fs::path& file) : path_(file), owned_(true) {
        fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd_ < 0) throwSystemError("cannot open", file);
    }
    // Reads through a descriptor the caller keeps.
    explicit ReadOnlyFile(int fd) : fd_(fd), owned_(false) {}
    ~ReadOnlyFile() {
        if (owned_) ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Without moving the descriptor's offset, which a borrowed descriptor's owner may use.
    std::uint64_t size() const {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) throwSystemError("cannot read", path_);
        return static_cast<std::uint64_t>(info.st_size);
    }
    // Reads `count` bytes at `offset`, fewer only at the end of the file.
    std::size_t read(std::uint64_t offset, unsigned char* into, std::size_t count) const {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got =
                ::pread(fd_, into + done, count - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throwSystemError("cannot read", path_);
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

  private:
    fs::path path_;
    int fd_ = -1;
    bool owned_ = false;
};

std::uint64_t bigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Box types are four printable characters; anything else is not a box header (zeros a power cut
// left, or a file of another kind).
bool isBoxType(std::string_view type) {
    for (const char c : type) {
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

// Whether the first bytes of a file too short for a box header may be the start of an `ftyp`
// box: a size below 2^24, then as much of the type as there is.
bool beginsLikeFileType(const unsigned char* bytes, std::size_t count) {
    constexpr std::string_view fileType = "ftyp";
    for (std::size_t i = 0; i < count; ++i) {
        if (i < 3 && bytes[i] != 0) return false;
        if (i >= 4 && static_cast<char>(bytes[i]) != fileType[i - 4]) return false;
    }
    return true;
}

FragmentedMovieLayout inspectLayout(const ReadOnlyFile& file) {
    FragmentedMovieLayout layout;
    layout.fileSize = file.size();
    // Created, and the disk full before its header was written.
    layout.startsAsMovie = layout.fileSize == 0;

    std::uint64_t offset = 0;
    bool sawFileType = false;
    // A `moof` whose `mdat` has not come yet: the fragment is whole only with both.
    bool fragmentOpen = false;
    while (offset < layout.fileSize) {
        std::array<unsigned char, 16> header{};
        const std::size_t got = file.read(offset, header.data(), header.size());
        if (offset == 0 && got < 8) {
            layout.startsAsMovie = beginsLikeFileType(header.data(), got);
            break;
        }
        if (got < 8) break;
        const std::string_view type(reinterpret_cast<const char*>(header.data()) + 4, 4);
        if (offset == 0) {
            layout.startsAsMovie = type == "ftyp";
            if (!layout.startsAsMovie) break;
        }
        if (!isBoxType(type)) break;
        std::uint64_t size = bigEndian(header.data(), 4);
        std::uint64_t headerSize = 8;
        if (size == 1) {
            if (got < 16) break;
            size = bigEndian(header.data() + 8, 8);
            headerSize = 16;
        }
        // A size of 0 ("up to the end of the file") is never written by a fragmenting writer;
        // where it shows, the header is not what the writer wrote.
        if (size < headerSize || size > layout.fileSize - offset) break;
        const std::uint64_t end = offset + size;

        if (type == "moof") {
            // A `moof` after one that got no `mdat` starts the fragment anew; the whole part
            // still ends before the first of them.
            fragmentOpen = true;
        } else if (type == "mdat" && fragmentOpen) {
            fragmentOpen = false;
            ++layout.wholeFragments;
            layout.wholeEnd = end;
        } else if (!fragmentOpen) {
            if (type == "ftyp") sawFileType = true;
            if (type == "moov" && sawFileType) layout.hasWholeHeader = true;
            layout.wholeEnd = end;
        }
        offset = end;
    }
    return layout;
}

}  // namespace

FragmentedMovieLayout inspectFragmentedMovie(const fs::path& movie) {
    return inspectLayout(ReadOnlyFile(movie));
}

FragmentedMovieLayout inspectFragmentedMovie(int fd) {
    return inspectLayout(ReadOnlyFile(fd));
}

FragmentedMovieLayout keepWholeFragments(const fs::path& movie) {
    FragmentedMovieLayout layout = inspectFragmentedMovie(movie);
    if (!layout.endsInsideAFragment()) return layout;
    // Not through a link: only the movie itself is ever shortened.
    const int fd = ::open(movie.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throwSystemError("cannot open", movie);
    const int result = ::ftruncate(fd, static_cast<off_t>(layout.wholeEnd));
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        errno = error;
        throwSystemError("cannot shorten", movie);
    }
    layout.fileSize = layout.wholeEnd;
    return layout;
}

}  // namespace clipvane::platform
