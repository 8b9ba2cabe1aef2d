#include "Clipvane/AppState/AppL10n.hpp"

#include "ClipvaneModels/CoreL10n.hpp"

#include <QFile>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace clipvane::AppL10n {

namespace fs = std::filesystem;

namespace {

using Table = std::unordered_map<std::string, std::string>;

struct Tables {
    std::once_flag found;
    std::optional<fs::path> bundle;
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const Table>, std::less<>> byLanguage;
};

Tables& tables() {
    static Tables instance;
    return instance;
}

// The app's bundle lives beside the engines' bundle; where that was not found, the same places
// are searched.
std::optional<fs::path> findBundle() {
    std::vector<fs::path> folders;
    if (const auto coreBundle = CoreL10n::resourceBundlePath()) {
        folders.push_back(coreBundle->parent_path());
    }
    for (const auto& folder : CoreL10n::defaultEnvironment().bundleSearchFolders) {
        folders.push_back(folder);
    }
    for (const auto& folder : folders) {
        std::error_code ec;
        const fs::path candidate = folder / std::string(resourceBundleName);
        if (fs::is_directory(candidate, ec)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::shared_ptr<const Table> loadTable(const fs::path& bundle, const std::string& language) {
    // Language names come from the models' choice, never from user data; still refuse anything
    // that could leave the bundle.
    if (language.empty() || language.find('/') != std::string::npos || language == "." ||
        language == "..") {
        return std::make_shared<const Table>();
    }
    QFile file(
        QString::fromStdString((bundle / (language + ".lproj") / "Localizable.strings").string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::make_shared<const Table>();
    }
    const QByteArray bytes = file.readAll();
    auto parsed = CoreL10n::parseStringsTable(std::string_view(bytes.constData(), bytes.size()));
    return std::make_shared<const Table>(parsed ? std::move(*parsed) : Table{});
}

std::shared_ptr<const Table> currentTable() {
    Tables& t = tables();
    std::call_once(t.found, [&t] { t.bundle = findBundle(); });
    if (!t.bundle) {
        return nullptr;
    }
    const std::string language = CoreL10n::currentLanguage();
    const std::lock_guard lock(t.mutex);
    if (const auto found = t.byLanguage.find(language); found != t.byLanguage.end()) {
        return found->second;
    }
    auto table = loadTable(*t.bundle, language);
    t.byLanguage.emplace(language, table);
    return table;
}

QString valueText(const QVariant& value, bool asInteger) {
    if (asInteger) {
        return QString::number(value.toLongLong());
    }
    return value.toString();
}

}  // namespace

std::optional<fs::path> bundlePath() {
    Tables& t = tables();
    std::call_once(t.found, [&t] { t.bundle = findBundle(); });
    return t.bundle;
}

QString text(const char* englishKey) {
    const auto table = currentTable();
    if (table) {
        if (const auto found = table->find(englishKey); found != table->end()) {
            return QString::fromStdString(found->second);
        }
    }
    return QString::fromUtf8(englishKey);
}

QString fill(const QString& pattern, std::initializer_list<QVariant> values) {
    const std::vector<QVariant> list(values);
    return QString::fromStdString(CoreL10n::fillPlaceholders(
        pattern.toStdString(), CoreL10n::PlaceholderKinds::textAndIntegers,
        [&](std::size_t index, bool asInteger) {
            return index < list.size() ? valueText(list[index], asInteger).toStdString()
                                       : std::string();
        }));
}

QString format(const char* formatKey, std::initializer_list<QVariant> values) {
    return fill(text(formatKey), values);
}

}  // namespace clipvane::AppL10n
