#include "Artifacts.hpp"

#include <QDir>

#include <filesystem>

namespace clipvane::testing {

QString artifactsDir() {
    QString folder = qEnvironmentVariable("CLIPVANE_ARTIFACT_DIR");
    if (folder.isEmpty()) {
        // The program is build/test/tests/<suite>/<program>.
        std::error_code ec;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
        folder = QString::fromStdString(
            (program.parent_path().parent_path().parent_path() / "artifacts").string());
    }
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

QString artifactPath(const QString& name) {
    return artifactsDir() + QLatin1Char('/') + name + QStringLiteral(".png");
}

}  // namespace clipvane::testing
