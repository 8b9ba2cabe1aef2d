#include "Platform/Desktop/Desktop.hpp"

#include "Platform/Log/Log.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <sys/stat.h>

#include <system_error>

namespace clipvane::platform {

namespace {

const QLoggingCategory& desktopLog() {
    return logCategory("Desktop");
}

QString toQString(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// Qt cannot set up the home Trash while the XDG data folder does not exist yet, and then moves
// the item into "files" under the working folder instead. Make sure the Trash exists first.
void prepareHomeTrash(const std::filesystem::path& item) {
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty() || !std::filesystem::path(dataHome.toStdString()).is_absolute()) {
        throw DesktopError(DesktopError::Code::trashFailed,
                           item.string() + " (no data folder for the Trash)");
    }
    const std::filesystem::path trash = std::filesystem::path(dataHome.toStdString()) / "Trash";
    std::error_code ec;
    for (const auto& folder : {trash / "files", trash / "info"}) {
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            throw DesktopError(DesktopError::Code::trashFailed,
                               item.string() + " (" + ec.message() + ")");
        }
    }
    ::chmod(trash.c_str(), 0700);
}

}  // namespace

std::string DesktopError::describe(Code code, const std::string& detail) {
    switch (code) {
        case Code::itemMissing:
            return "There is nothing to move to the Trash at " + detail;
        case Code::trashFailed:
            return "Could not move the item to the Trash: " + detail;
        case Code::startFailed:
            return "Could not start the program: " + detail;
    }
    return detail;
}

std::optional<std::filesystem::path> moveToTrash(const std::filesystem::path& item) {
    std::error_code ec;
    // symlink_status: a dangling link is still an item that can be trashed.
    if (!std::filesystem::exists(std::filesystem::symlink_status(item, ec))) {
        throw DesktopError(DesktopError::Code::itemMissing, item.string());
    }
    prepareHomeTrash(item);
    QFile file(toQString(item));
    if (!file.moveToTrash()) {
        throw DesktopError(DesktopError::Code::trashFailed,
                           item.string() + " (" + file.errorString().toStdString() + ")");
    }
    const std::filesystem::path inTrash = file.fileName().toStdString();
    if (inTrash.empty() || inTrash == item) {
        return std::nullopt;
    }
    return inTrash;
}

bool revealInFileManager(const std::vector<std::filesystem::path>& items) {
    if (items.empty()) {
        return false;
    }
    QStringList uris;
    for (const auto& item : items) {
        uris << QUrl::fromLocalFile(toQString(std::filesystem::absolute(item))).toString();
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems");
        call << uris << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            return true;
        }
        qCInfo(desktopLog()) << "file manager service unavailable:" << reply.errorMessage();
    }
    // No file manager service: at least open the folder that holds the first item.
    const auto folder = std::filesystem::absolute(items.front()).parent_path();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(toQString(folder)));
}

std::int64_t startDetached(const std::string& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& workingDirectory) {
    QStringList args;
    for (const auto& argument : arguments) {
        args << QString::fromStdString(argument);
    }
    qint64 pid = 0;
    if (!QProcess::startDetached(QString::fromStdString(program), args, toQString(workingDirectory),
                                 &pid)) {
        throw DesktopError(DesktopError::Code::startFailed, program);
    }
    return pid;
}

}  // namespace clipvane::platform
