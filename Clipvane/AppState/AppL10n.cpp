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
    QString result;
    result.reserve(pattern.size() + 16);
    std::size_t next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
            result += c;
            continue;
        }
        if (pattern[i + 1] == QLatin1Char('%')) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        // Optional position "N$".
        qsizetype j = i + 1;
        std::optional<std::size_t> position;
        qsizetype digitsEnd = j;
        while (digitsEnd < pattern.size() && pattern[digitsEnd].isDigit()) {
            ++digitsEnd;
        }
        if (digitsEnd > j && digitsEnd < pattern.size() && pattern[digitsEnd] == QLatin1Char('$')) {
            position = pattern.mid(j, digitsEnd - j).toULongLong();
            j = digitsEnd + 1;
        }
        bool matched = false;
        bool asInteger = false;
        qsizetype length = 0;
        if (pattern.mid(j, 1) == QLatin1String("@")) {
            matched = true;
            length = 1;
        } else if (pattern.mid(j, 3) == QLatin1String("lld")) {
            matched = asInteger = true;
            length = 3;
        } else if (pattern.mid(j, 1) == QLatin1String("d")) {
            matched = asInteger = true;
            length = 1;
        }
        if (!matched) {
            result += c;
            continue;
        }
        std::size_t index = next;
        if (position) {
            index = *position >= 1 ? *position - 1 : list.size();
        } else {
            ++next;
        }
        if (index < list.size()) {
            result += valueText(list[index], asInteger);
        }
        i = j + length - 1;
    }
    return result;
}

QString format(const char* formatKey, std::initializer_list<QVariant> values) {
    return fill(text(formatKey), values);
}

}  // namespace clipvane::AppL10n
