#include "RecorderEngine/MovieSizePlan.hpp"

#include "Platform/Dispatch/UsableCores.hpp"
#include "Platform/Log/Log.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/MovieWriter.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace clipvane {

namespace {

std::int64_t even(double value) {
    return std::max<std::int64_t>(2, static_cast<std::int64_t>(std::lround(value / 2.0)) * 2);
}

double pixels(PixelSize size) {
    return static_cast<double>(size.width) * static_cast<double>(size.height);
}

bool keeps(const EncoderPace& pace, PixelSize size, int framesPerSecond) {
    return paceAt(pace, size) >= framesPerSecond * encoderPaceHeadroom;
}

// The file's entries; an unreadable or foreign file counts as empty.
QJsonArray readEntries(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly) || in.size() > 256 * 1024) return {};
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    return document.object().value(QStringLiteral("paces")).toArray();
}

bool writeEntries(const std::filesystem::path& file, const QJsonArray& entries) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    QSaveFile out(QString::fromStdString(file.string()));
    if (!out.open(QIODevice::WriteOnly)) return false;
    QJsonObject root;
    root.insert(QStringLiteral("paces"), entries);
    out.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    return out.commit();
}

bool isEntryFor(const QJsonObject& entry, PixelSize fullSize, int cores) {
    return entry.value(QStringLiteral("width")).toInteger() == fullSize.width &&
           entry.value(QStringLiteral("height")).toInteger() == fullSize.height &&
           entry.value(QStringLiteral("cores")).toInteger() == cores;
}

QJsonObject entryOf(PixelSize fullSize, int cores, const EncoderPace& pace) {
    QJsonObject entry;
    entry.insert(QStringLiteral("width"), qint64(fullSize.width));
    entry.insert(QStringLiteral("height"), qint64(fullSize.height));
    entry.insert(QStringLiteral("cores"), cores);
    entry.insert(QStringLiteral("encoder"), QString::fromStdString(pace.encoder));
    entry.insert(QStringLiteral("measuredWidth"), qint64(pace.size.width));
    entry.insert(QStringLiteral("measuredHeight"), qint64(pace.size.height));
    entry.insert(QStringLiteral("framesPerSecond"), pace.framesPerSecond);
    return entry;
}

// One measurement at a time: the countdown's and the start's would only slow each other.
std::mutex measuring;

// A page of text-like marks on a light ground, `width` wide and `rows` high, BGRA; pictures
// scroll through it.
std::vector<std::uint32_t> textPage(int width, int rows) {
    std::vector<std::uint32_t> page(static_cast<std::size_t>(width) * rows, 0xfff4f4f0u);
    std::uint32_t seed = 0x9e3779b9u;
    const auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    // Lines of "words": runs of dark strokes 2 px wide, 9 to 12 px high, with gaps.
    for (int line = 4; line + 14 < rows; line += 20) {
        int x = 16;
        while (x < width - 16) {
            const int word = 12 + static_cast<int>(next() % 60);
            for (int stroke = x; stroke < std::min(x + word, width - 16); stroke += 3) {
                const int height = 9 + static_cast<int>(next() % 4);
                const std::uint32_t ink = 0xff000000u | (next() & 0x003f3f3fu);
                for (int y = line + 12 - height; y < line + 12; ++y) {
                    page[static_cast<std::size_t>(y) * width + stroke] = ink;
                    page[static_cast<std::size_t>(y) * width + stroke + 1] = ink;
                }
            }
            x += word + 6 + static_cast<int>(next() % 8);
        }
    }
    return page;
}

}  // namespace

double paceAt(const EncoderPace& pace, PixelSize size) {
    if (!(pace.framesPerSecond > 0) || pixels(size) <= 0 || pixels(pace.size) <= 0) return 0.0;
    return pace.framesPerSecond * pixels(pace.size) / pixels(size);
}

PixelSize sizeWithLines(PixelSize fullSize, std::int64_t lines) {
    if (fullSize.height <= 0) return fullSize;
    return PixelSize{even(static_cast<double>(fullSize.width) * lines / fullSize.height),
                     even(static_cast<double>(lines))};
}

PixelSize keepableMovieSize(PixelSize fullSize, int framesPerSecond,
                            const std::optional<EncoderPace>& pace) {
    if (!pace || fullSize.height <= std::end(movieStepLines)[-1] ||
        keeps(*pace, fullSize, framesPerSecond)) {
        return fullSize;
    }
    PixelSize chosen = fullSize;
    for (const std::int64_t lines : movieStepLines) {
        if (lines >= fullSize.height) continue;
        chosen = sizeWithLines(fullSize, lines);
        if (keeps(*pace, chosen, framesPerSecond)) break;
    }
    return chosen;
}

std::filesystem::path EncoderPaceStore::defaultLocation() {
    std::filesystem::path base;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // An XDG folder counts only when absolute.
    if (cache != nullptr && cache[0] == '/') {
        base = cache;
    } else {
        base = std::filesystem::path(QDir::homePath().toStdString()) / ".cache";
    }
    return base / "clipvane" / "encoder-pace.json";
}

EncoderPaceStore::EncoderPaceStore(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<EncoderPace> EncoderPaceStore::pace(PixelSize fullSize, int cores) const {
    for (const QJsonValue& value : readEntries(file_)) {
        const QJsonObject entry = value.toObject();
        if (!isEntryFor(entry, fullSize, cores)) continue;
        EncoderPace pace;
        pace.encoder = entry.value(QStringLiteral("encoder")).toString().toStdString();
        pace.size = PixelSize{entry.value(QStringLiteral("measuredWidth")).toInteger(),
                              entry.value(QStringLiteral("measuredHeight")).toInteger()};
        pace.framesPerSecond = entry.value(QStringLiteral("framesPerSecond")).toDouble();
        if (pace.size.width <= 0 || pace.size.height <= 0 || !std::isfinite(pace.framesPerSecond) ||
            pace.framesPerSecond <= 0) {
            return std::nullopt;
        }
        return pace;
    }
    return std::nullopt;
}

bool EncoderPaceStore::store(PixelSize fullSize, int cores, const EncoderPace& pace) {
    QJsonArray kept;
    for (const QJsonValue& value : readEntries(file_)) {
        if (!isEntryFor(value.toObject(), fullSize, cores)) kept.append(value);
    }
    kept.append(entryOf(fullSize, cores, pace));
    return writeEntries(file_, kept);
}

bool EncoderPaceStore::lower(PixelSize fullSize, int cores, const EncoderPace& observed) {
    const std::optional<EncoderPace> current = pace(fullSize, cores);
    if (current && current->encoder == observed.encoder &&
        paceAt(*current, observed.size) <= observed.framesPerSecond) {
        return true;
    }
    return store(fullSize, cores, observed);
}

void EncoderPaceStore::forget(PixelSize fullSize, int cores) {
    QJsonArray kept;
    bool found = false;
    for (const QJsonValue& value : readEntries(file_)) {
        if (isEntryFor(value.toObject(), fullSize, cores)) {
            found = true;
        } else {
            kept.append(value);
        }
    }
    if (found) writeEntries(file_, kept);
}

EncoderPace measureEncoderPace(PixelSize size, int framesPerSecond,
                               const std::filesystem::path& folder) {
    using Clock = std::chrono::steady_clock;
    constexpr int frames = 24;
    // The first few pay for the encoder's warming up, which a recording pays during the start.
    constexpr int warmUpFrames = 4;
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    const std::filesystem::path movie =
        folder / ("encoder-pace-" + std::to_string(getpid()) + ".mov");
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);

    // Scrolling 24 lines a frame through a page of text: every picture differs from the last
    // across the whole screen, as when a document or a web page is scrolled.
    constexpr int pageRows = 480;
    const std::vector<std::uint32_t> page = textPage(width, pageRows);
    platform::VideoFramePool pool(width, height);

    EncoderPace pace;
    pace.size = size;
    {
        platform::MovieWriter writer(
            movie, platform::MovieWriterSettings{width, height, framesPerSecond, 6});
        writer.startWriting();
        pace.encoder = writer.encoderName();
        Clock::time_point from = Clock::now();
        for (int i = 0; i < frames; ++i) {
            if (i == warmUpFrames) from = Clock::now();
            platform::VideoFrame frame =
                pool.makeFrame(platform::MediaTime::make(i, std::max(1, framesPerSecond)));
            const int shift = (i * 24) % pageRows;
            for (int y = 0; y < height; ++y) {
                std::memcpy(frame.row(y),
                            page.data() + static_cast<std::size_t>((y + shift) % pageRows) * width,
                            static_cast<std::size_t>(width) * 4);
            }
            if (!writer.waitForRoom()) break;
            if (writer.append(std::move(frame)) != platform::MovieWriter::AppendResult::appended) {
                break;
            }
        }
        const auto status = writer.finish();
        const double seconds = std::chrono::duration<double>(Clock::now() - from).count();
        if (status != platform::MovieWriter::Status::completed) {
            std::filesystem::remove(movie, ignored);
            throw platform::MediaError(platform::MediaError::Code::writeFailed,
                                       writer.errorMessage());
        }
        pace.framesPerSecond = seconds > 0 ? (frames - warmUpFrames) / seconds : 0.0;
    }
    std::filesystem::remove(movie, ignored);
    return pace;
}

std::optional<MovieSizePlan> keptMovieSizePlan(PixelSize fullSize, int framesPerSecond,
                                               const EncoderPaceStore& store) {
    MovieSizePlan plan;
    plan.movieSize = fullSize;
    if (fullSize.height <= std::end(movieStepLines)[-1]) return plan;
    plan.pace = store.pace(fullSize, platform::usableCoreCount());
    if (!plan.pace) return std::nullopt;
    plan.movieSize = keepableMovieSize(fullSize, framesPerSecond, plan.pace);
    if (plan.movieSize != fullSize) plan.scaledFrom = fullSize;
    return plan;
}

MovieSizePlan planMovieSize(PixelSize fullSize, int framesPerSecond, EncoderPaceStore& store) {
    std::lock_guard guard(measuring);
    if (auto kept = keptMovieSizePlan(fullSize, framesPerSecond, store)) return *kept;
    MovieSizePlan plan;
    plan.movieSize = fullSize;
    try {
        const EncoderPace measured = measureEncoderPace(
            fullSize, framesPerSecond, std::filesystem::temp_directory_path() / "clipvane");
        qCInfo(platform::logCategory("Recorder"))
            << "Encoder pace:" << QString::fromStdString(measured.encoder) << fullSize.width << "x"
            << fullSize.height << "at" << measured.framesPerSecond << "frames a second";
        store.store(fullSize, platform::usableCoreCount(), measured);
        plan.pace = measured;
    } catch (const std::exception& error) {
        // The recording itself reports a writer that does not open.
        qCWarning(platform::logCategory("Recorder")) << "No encoder pace measured:" << error.what();
        return plan;
    }
    plan.movieSize = keepableMovieSize(fullSize, framesPerSecond, plan.pace);
    if (plan.movieSize != fullSize) plan.scaledFrom = fullSize;
    return plan;
}

}  // namespace clipvane
