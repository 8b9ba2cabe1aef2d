#include "Platform/Wayland/ScreenCastTokenStore.hpp"

#include "Platform/Log/Log.hpp"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdlib>

namespace clipvane::platform {

namespace {

QString keyOf(std::uint32_t sourceType) {
    return QStringLiteral("sourceType%1").arg(sourceType);
}

// A token is handed back to the portal as it came; anything else in the file is not one.
bool looksLikeToken(const QString& token) {
    if (token.isEmpty() || token.size() > 1024) return false;
    for (const QChar c : token) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e) return false;
    }
    return true;
}

QJsonObject readObject(const std::filesystem::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly)) return {};
    // A grant file is a few hundred bytes; a large one is not ours.
    if (in.size() > 64 * 1024) return {};
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll());
    return document.isObject() ? document.object() : QJsonObject();
}

}  // namespace

std::filesystem::path ScreenCastTokenStore::defaultLocation() {
    std::filesystem::path base;
    const char* state = std::getenv("XDG_STATE_HOME");
    // XDG_STATE_HOME counts only when absolute; a relative one is ignored, as for every XDG folder.
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        base = std::filesystem::path(QDir::homePath().toStdString()) / ".local" / "state";
    }
    return base / "clipvane" / "screencast-tokens.json";
}

ScreenCastTokenStore::ScreenCastTokenStore(std::filesystem::path file) : file_(std::move(file)) {}

std::string ScreenCastTokenStore::token(std::uint32_t sourceType) const {
    const QString token = readObject(file_).value(keyOf(sourceType)).toString();
    return looksLikeToken(token) ? token.toStdString() : std::string();
}

bool ScreenCastTokenStore::store(std::uint32_t sourceType, const std::string& token) {
    QJsonObject object = readObject(file_);
    const QString value = QString::fromStdString(token);
    if (looksLikeToken(value)) {
        if (object.value(keyOf(sourceType)).toString() == value) return true;
        object.insert(keyOf(sourceType), value);
    } else {
        if (!object.contains(keyOf(sourceType))) return true;
        object.remove(keyOf(sourceType));
    }
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    std::filesystem::permissions(file_.parent_path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    QSaveFile out(QString::fromStdString(file_.string()));
    if (!out.open(QIODevice::WriteOnly)) {
        qCWarning(logCategory("ScreenCast"))
            << "The screen-sharing grant could not be kept:" << out.errorString();
        return false;
    }
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!out.commit()) {
        qCWarning(logCategory("ScreenCast"))
            << "The screen-sharing grant could not be kept:" << out.errorString();
        return false;
    }
    return true;
}

}  // namespace clipvane::platform
