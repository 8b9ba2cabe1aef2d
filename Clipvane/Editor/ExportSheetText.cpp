#include "Clipvane/Editor/ExportSheetText.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/Ui/Formatting.hpp"

#include <QFileInfo>

#include <cmath>

namespace clipvane::ExportSheetText {

namespace {

QString decimals(double value, int places) {
    return ui::Formatting::format("%.*f", places, value);
}

QString canvasLabel(CanvasAspectPreset canvas) {
    return QString::fromStdString(shortLabel(canvas));
}

}  // namespace

QString aspectTileText(CanvasAspectPreset canvas) {
    const PixelSize size = pixelSize(canvas);
    return canvasLabel(canvas) + QStringLiteral(" · ") + QString::number(size.width) +
           QStringLiteral("×") + QString::number(size.height);
}

QString lengthTileText(double outputSeconds, double cutSeconds) {
    if (cutSeconds > 0.005) {
        return AppL10n::format("%@ s (%@ s of silence cut)",
                               {decimals(outputSeconds, 1), decimals(cutSeconds, 1)});
    }
    return decimals(outputSeconds, 1) + QStringLiteral("s");
}

std::optional<std::int64_t> estimatedExportBytes(double outputSeconds, double videoBitrateMbps) {
    const double bytes = outputSeconds * (videoBitrateMbps * 1'000'000 + 192'000) * 0.125;
    const std::optional<std::int64_t> whole = ui::Formatting::checkedWhole(bytes);
    if (!whole) return std::nullopt;
    return *whole < 1 ? 0 : *whole;
}

QString byteCountText(std::optional<std::int64_t> bytes) {
    if (!bytes) return QString::fromUtf16(ui::Formatting::noValue);
    if (*bytes <= 0) return AppL10n::text("Zero KB");
    return ui::Formatting::byteCount(*bytes, ui::Formatting::Kilobytes | ui::Formatting::Megabytes);
}

QString sizeTileText(double outputSeconds, double videoBitrateMbps) {
    return QStringLiteral("≈ ") +
           byteCountText(estimatedExportBytes(outputSeconds, videoBitrateMbps));
}

std::optional<int> selectedBitrate(double videoBitrateMbps) {
    const std::optional<std::int64_t> rounded =
        ui::Formatting::checkedWhole(std::round(videoBitrateMbps));
    if (!rounded) return std::nullopt;
    for (const int choice : bitrateChoices) {
        if (*rounded == choice) return choice;
    }
    return std::nullopt;
}

std::optional<int> selectedFrameRate(std::int64_t targetFPS) {
    for (const int choice : frameRateChoices) {
        if (targetFPS == choice) return choice;
    }
    return std::nullopt;
}

QString badgeSummary(KeystrokePillMode mode) {
    switch (mode) {
        case KeystrokePillMode::off:
            return AppL10n::text("no key badges");
        case KeystrokePillMode::shortcutsOnly:
            return AppL10n::text("shortcut badges");
        case KeystrokePillMode::all:
            return AppL10n::text("all key badges");
    }
    return {};
}

QString captionSummary(const ClipvaneProject& project) {
    const auto count = static_cast<long long>(project.captions.size());
    if (!project.theme.showCaptions || count == 0) return AppL10n::text("no captions");
    if (count == 1) return AppL10n::text("1 caption");
    return AppL10n::format("%@ captions", {QString::number(count)});
}

QString includesText(const ClipvaneProject& project, double cutSeconds) {
    const QString pauses =
        cutSeconds > 0.005 ? AppL10n::text("pauses cut") : AppL10n::text("full length");
    return AppL10n::format("Includes: %@ · %@ · %@", {badgeSummary(project.theme.keystrokePillMode),
                                                      captionSummary(project), pauses});
}

QString defaultExportFileName(const QString& title, CanvasAspectPreset canvas) {
    QString label = canvasLabel(canvas);
    label.replace(QLatin1Char(':'), QLatin1Char('x'));
    const QString suffix = QStringLiteral("_") + label + QStringLiteral(".mp4");
    const qsizetype budget = maximumFileNameBytes - suffix.toUtf8().size();

    QString name;
    qsizetype usedBytes = 0;
    // Walk whole code points so a cut never splits a character.
    for (const char32_t codePoint : title.toUcs4()) {
        char32_t kept = codePoint;
        if (codePoint == U'/' || codePoint == U':' ||
            QChar::category(codePoint) == QChar::Other_Control) {
            kept = U'-';
        }
        const QString piece = QString::fromUcs4(&kept, 1);
        const qsizetype pieceBytes = piece.toUtf8().size();
        if (usedBytes + pieceBytes > budget) break;
        name += piece;
        usedBytes += pieceBytes;
    }
    return name + suffix;
}

QString forcedMp4Path(const QString& chosenPath) {
    if (chosenPath.endsWith(QStringLiteral(".mp4"), Qt::CaseInsensitive)) return chosenPath;
    return chosenPath + QStringLiteral(".mp4");
}

QString phaseText(ExportPhase phase) {
    switch (phase) {
        case ExportPhase::preparing:
            return AppL10n::text("Preparing the video and camera path…");
        case ExportPhase::mixingAudio:
            return AppL10n::text("Mixing voice and system audio…");
        case ExportPhase::renderingFrames:
            return AppL10n::text("Rendering and encoding frames…");
        case ExportPhase::finalizing:
            return AppL10n::text("Finishing the MP4…");
    }
    return {};
}

QString percentText(double fractionCompleted) {
    const std::optional<std::int64_t> percent =
        ui::Formatting::checkedWhole(fractionCompleted * 100);
    if (!percent) return QString::fromUtf16(ui::Formatting::noValue);
    return AppL10n::format("%lld%%", {QVariant::fromValue(static_cast<qlonglong>(*percent))});
}

QString renderedFramesText(std::int64_t renderedFrames, std::int64_t totalFrames) {
    return AppL10n::format(
        "Rendered %lld / %lld frames",
        {QVariant::fromValue(static_cast<qlonglong>(renderedFrames)),
         QVariant::fromValue(static_cast<qlonglong>(std::max<std::int64_t>(totalFrames, 1)))});
}

std::optional<QString> speedText(double encodingFPS, double elapsedSeconds) {
    if (!(encodingFPS > 1.0)) return std::nullopt;
    return AppL10n::format("%@ FPS · %@ s elapsed",
                           {ui::Formatting::format("%.0f", encodingFPS),
                            ui::Formatting::format("%.1f", elapsedSeconds)});
}

QString resultDetailsText(const ExportResult& result) {
    const QString fileName =
        QFileInfo(QString::fromStdString(result.outputURL.string())).fileName();
    const std::int64_t size = result.fileSizeBytes < 1 ? 0 : result.fileSizeBytes;
    return AppL10n::format(
        "%@ · %@ · took %@",
        {fileName, byteCountText(size), decimals(result.elapsedSeconds, 1) + QStringLiteral("s")});
}

}  // namespace clipvane::ExportSheetText
