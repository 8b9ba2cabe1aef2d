#include "ExportedMovie.hpp"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace clipvane::testing {

QImage frameAt(const std::filesystem::path& movie, double seconds,
               const std::filesystem::path& png) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    // -ss after -i decodes from the start and lands on the exact frame.
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-i", QString::fromStdString(movie.string()),
                            "-ss", QString::number(seconds, 'f', 3), "-frames:v", "1",
                            QString::fromStdString(png.string())});
    if (!ffmpeg.waitForStarted(10000) || !ffmpeg.waitForFinished(240000) ||
        ffmpeg.exitCode() != 0) {
        return {};
    }
    return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
}

int countPixels(const QImage& image, const QRect& area,
                const std::function<bool(QColor)>& matches) {
    const QRect inside = area.intersected(image.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (matches(image.pixelColor(x, y))) ++count;
        }
    }
    return count;
}

std::vector<QuietStretch> quietStretches(const std::filesystem::path& movie, double noiseDB,
                                         double minimumSeconds) {
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", {"-hide_banner", "-nostats", "-i",
                            QString::fromStdString(movie.string()), "-vn", "-af",
                            QStringLiteral("silencedetect=noise=%1dB:d=%2")
                                .arg(noiseDB, 0, 'f', 1)
                                .arg(minimumSeconds, 0, 'f', 3),
                            "-f", "null", "-"});
    std::vector<QuietStretch> found;
    if (!ffmpeg.waitForStarted(10000) || !ffmpeg.waitForFinished(240000)) return found;
    const QString log = QString::fromUtf8(ffmpeg.readAll());
    static const QRegularExpression start(QStringLiteral("silence_start: (-?[0-9.e+-]+)"));
    static const QRegularExpression end(QStringLiteral("silence_end: (-?[0-9.e+-]+)"));
    for (const QString& line : log.split('\n')) {
        if (const auto m = start.match(line); m.hasMatch()) {
            found.push_back({m.captured(1).toDouble(), -1});
        } else if (const auto m2 = end.match(line); m2.hasMatch() && !found.empty()) {
            found.back().end = m2.captured(1).toDouble();
        }
    }
    return found;
}

std::vector<Cut> activeCuts(const nlohmann::json& project) {
    std::vector<Cut> cuts;
    if (!project["exportSettings"].value("autoTrimSilenceEnabled", true)) return cuts;
    for (const auto& trim : project["trimSegments"]) {
        if (!trim.value("isActive", true)) continue;
        const double start = trim["sourceStart"].get<double>();
        const double end = trim["sourceEnd"].get<double>();
        if (end - start >= 0.04) cuts.push_back({start, end});
    }
    std::sort(cuts.begin(), cuts.end(),
              [](const Cut& a, const Cut& b) { return a.start < b.start; });
    std::vector<Cut> merged;
    for (const Cut& cut : cuts) {
        if (!merged.empty() && cut.start <= merged.back().end + 0.02) {
            merged.back().end = std::max(merged.back().end, cut.end);
        } else {
            merged.push_back(cut);
        }
    }
    return merged;
}

double outputTime(const std::vector<Cut>& cuts, double sourceTime) {
    double removed = 0;
    for (const Cut& cut : cuts) {
        if (sourceTime <= cut.start) break;
        if (sourceTime < cut.end) return cut.start - removed;
        removed += cut.end - cut.start;
    }
    return sourceTime - removed;
}

}  // namespace clipvane::testing
