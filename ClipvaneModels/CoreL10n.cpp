#include "ClipvaneModels/CoreL10n.hpp"

#include "Platform/Dispatch/Task.hpp"
#include "Platform/Log/Log.hpp"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

namespace clipvane::CoreL10n {

namespace fs = std::filesystem;

namespace {

const QLoggingCategory& l10nLog() {
    return platform::logCategory("CoreL10n");
}

constexpr const char* tableFileName = "Localizable.strings";

// ---- Language tags -------------------------------------------------------------------------

struct LanguageTag {
    std::string language;  // lower case
    std::string script;    // title case, inferred for Chinese
    std::string region;    // upper case
};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

bool allAlpha(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
}

bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Reads BCP 47 tags and POSIX locale names alike ("zh-Hant-TW", "pt_BR.UTF-8@euro").
std::optional<LanguageTag> parseTag(std::string_view text) {
    const auto cut = text.find_first_of(".@");
    if (cut != std::string_view::npos) {
        text = text.substr(0, cut);
    }
    std::vector<std::string> parts;
    std::string current;
    for (const char c : text) {
        if (c == '-' || c == '_') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    if (parts.empty() || parts[0].size() < 2 || parts[0].size() > 3 || !allAlpha(parts[0])) {
        return std::nullopt;
    }
    LanguageTag tag;
    tag.language = lower(parts[0]);
    std::size_t i = 1;
    if (i < parts.size() && parts[i].size() == 4 && allAlpha(parts[i])) {
        tag.script = lower(parts[i]);
        tag.script[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(tag.script[0])));
        ++i;
    }
    if (i < parts.size() && ((parts[i].size() == 2 && allAlpha(parts[i])) ||
                             (parts[i].size() == 3 && allDigits(parts[i])))) {
        tag.region = upper(parts[i]);
    }
    if (tag.language == "zh" && tag.script.empty()) {
        // Chinese is told apart by script; the regions that write Traditional Chinese say which.
        const bool traditional = tag.region == "TW" || tag.region == "HK" || tag.region == "MO";
        tag.script = traditional ? "Hant" : "Hans";
    }
    return tag;
}

// 0: no match; higher is better.
int matchScore(const LanguageTag& preference, const LanguageTag& available) {
    if (preference.language != available.language || preference.script != available.script) {
        return 0;
    }
    if (available.region.empty()) {
        return 2;
    }
    return preference.region == available.region ? 3 : 1;
}

// ---- Tables ------------------------------------------------------------------------------

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

class StringsParser {
  public:
    explicit StringsParser(std::string_view text) : s_(text) {}

    std::optional<std::unordered_map<std::string, std::string>> parse() {
        std::unordered_map<std::string, std::string> table;
        while (true) {
            if (!skipSpaceAndComments()) {
                return std::nullopt;
            }
            if (pos_ >= s_.size()) {
                return table;
            }
            auto key = token();
            if (!key || !skipSpaceAndComments()) {
                return std::nullopt;
            }
            std::optional<std::string> value = key;  // `"key";` stands for itself
            if (peek() == '=') {
                ++pos_;
                if (!skipSpaceAndComments()) {
                    return std::nullopt;
                }
                value = token();
                if (!value || !skipSpaceAndComments()) {
                    return std::nullopt;
                }
            }
            if (peek() != ';') {
                return std::nullopt;
            }
            ++pos_;
            table.insert_or_assign(std::move(*key), std::move(*value));
        }
    }

  private:
    char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }

    bool skipSpaceAndComments() {
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++pos_;
            } else if (s_.substr(pos_, 2) == "/*") {
                const auto end = s_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    return false;
                }
                pos_ = end + 2;
            } else if (s_.substr(pos_, 2) == "//") {
                const auto end = s_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? s_.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    static bool isBareChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' ||
               c == ':' || c == '/' || c == '-';
    }

    std::optional<std::string> token() {
        if (peek() == '"') {
            return quoted();
        }
        const std::size_t start = pos_;
        while (pos_ < s_.size() && isBareChar(s_[pos_])) {
            ++pos_;
        }
        if (pos_ == start) {
            return std::nullopt;
        }
        return std::string(s_.substr(start, pos_ - start));
    }

    std::optional<char32_t> hex4() {
        if (pos_ + 4 > s_.size()) {
            return std::nullopt;
        }
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[pos_++];
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= static_cast<char32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= static_cast<char32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v |= static_cast<char32_t>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        return v;
    }

    std::optional<std::string> quoted() {
        ++pos_;  // opening quote
        std::string out;
        while (pos_ < s_.size()) {
            const char c = s_[pos_++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= s_.size()) {
                return std::nullopt;
            }
            const char e = s_[pos_++];
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'v':
                    out += '\v';
                    break;
                case 'U':
                case 'u': {
                    auto cp = hex4();
                    if (!cp) {
                        return std::nullopt;
                    }
                    if (*cp >= 0xD800 && *cp < 0xDC00 && s_.substr(pos_, 2).size() == 2 &&
                        s_[pos_] == '\\' && (s_[pos_ + 1] == 'U' || s_[pos_ + 1] == 'u')) {
                        pos_ += 2;
                        auto low = hex4();
                        if (!low || *low < 0xDC00 || *low >= 0xE000) {
                            return std::nullopt;
                        }
                        cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (*cp >= 0xD800 && *cp < 0xE000) {
                        return std::nullopt;  // a lone surrogate is no character
                    }
                    appendUtf8(out, *cp);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        for (int n = 0;
                             n < 2 && pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '7'; ++n) {
                            v = v * 8 + (s_[pos_++] - '0');
                        }
                        appendUtf8(out, static_cast<char32_t>(v));
                    } else {
                        out += e;  // \" \\ \' and anything else stand for themselves
                    }
            }
        }
        return std::nullopt;  // unterminated
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

std::string decodeTableBytes(std::string_view data) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    if (data.size() >= 2 &&
        ((byte(0) == 0xFF && byte(1) == 0xFE) || (byte(0) == 0xFE && byte(1) == 0xFF))) {
        const bool little = byte(0) == 0xFF;
        std::u16string units;
        for (std::size_t i = 2; i + 1 < data.size(); i += 2) {
            const char16_t a = byte(i);
            const char16_t b = byte(i + 1);
            units +=
                little ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
        }
        return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size())).toStdString();
    }
    if (data.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
        data.remove_prefix(3);
    }
    return std::string(data);
}

// Opens a language folder. A folder without a table is a bundle without translations; a table
// that cannot be read or parsed is logged and gives no translations either.
std::shared_ptr<const LocalizationBundle> openLproj(const fs::path& folder, std::string language) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return nullptr;
    }
    auto bundle = std::make_shared<LocalizationBundle>();
    bundle->language = std::move(language);
    bundle->path = folder;
    const fs::path tablePath = folder / tableFileName;
    if (!fs::exists(tablePath, ec)) {
        return bundle;
    }
    std::ifstream in(tablePath, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) {
        qCWarning(l10nLog()) << "cannot read string table" << tablePath.c_str();
        return bundle;
    }
    const std::string text = decodeTableBytes(bytes.str());
    if (auto table = StringsParser(text).parse()) {
        bundle->strings = std::move(*table);
    } else {
        qCWarning(l10nLog()) << "malformed string table" << tablePath.c_str();
    }
    return bundle;
}

bool isPlainLanguageName(std::string_view language) {
    return !language.empty() && language.front() != '.' &&
           language.find_first_of("/\\") == std::string_view::npos &&
           language.find('\0') == std::string_view::npos;
}

// ---- Process-wide state ------------------------------------------------------------------

struct State {
    std::string resolvedLanguage = "en";
    std::optional<fs::path> bundlePath;
    std::map<std::string, std::shared_ptr<const LocalizationBundle>, std::less<>> cache;
    std::shared_ptr<const LocalizationBundle> ownChoice;  // the resource bundle's own answer
};

std::mutex environmentMutex;
std::optional<Environment> configuredEnvironment;
bool stateStarted = false;

State buildState() {
    Environment environment;
    {
        const std::lock_guard lock(environmentMutex);
        stateStarted = true;
        environment = configuredEnvironment ? *configuredEnvironment : defaultEnvironment();
    }
    State state;
    const std::vector<std::string> preferences = environment.preferredLanguages
                                                     ? environment.preferredLanguages()
                                                     : std::vector<std::string>{};
    state.resolvedLanguage = bestLanguage(preferences);

    for (const auto& folder : environment.bundleSearchFolders) {
        std::error_code ec;
        const fs::path candidate = folder / std::string(resourceBundleName);
        if (fs::is_directory(candidate, ec)) {
            state.bundlePath = candidate;
            break;
        }
    }
    if (!state.bundlePath) {
        // Without the tables every text stays English; that must not take the program down.
        qCWarning(l10nLog()) << "unable to find bundle named ClipvaneCore_ClipvaneModels;"
                             << "texts stay in English";
        return state;
    }
    for (const auto code : supportedLanguages) {
        const std::string language(code);
        if (auto bundle = openLproj(*state.bundlePath / (language + ".lproj"), language)) {
            state.cache.emplace(language, std::move(bundle));
        }
    }
    // The bundle's own choice: the best of the folders it has for the user's preferences,
    // else the development language.
    std::vector<std::string> available;
    std::error_code ec;
    for (fs::directory_iterator it(*state.bundlePath, ec), end; !ec && it != end;
         it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() == ".lproj") {
            available.push_back(p.stem().string());
        }
    }
    std::sort(available.begin(), available.end());
    std::string own = bestMatch(preferences, available).value_or("en");
    if (auto found = state.cache.find(own); found != state.cache.end()) {
        state.ownChoice = found->second;
    } else {
        state.ownChoice = openLproj(*state.bundlePath / (own + ".lproj"), own);
    }
    if (!state.ownChoice) {
        auto empty = std::make_shared<LocalizationBundle>();
        empty->language = own;
        empty->path = *state.bundlePath;
        state.ownChoice = std::move(empty);
    }
    return state;
}

// Built once by the first caller; concurrent first callers wait for it. Read-only afterwards.
const State& state() {
    static const State instance = buildState();
    return instance;
}

thread_local std::optional<std::string> overrideLanguage;

void registerOverrideWithTasks() {
    static const std::size_t slot = platform::registerTaskLocal(
        {[] { return std::any(overrideLanguage); },
         [](std::any value) {
             overrideLanguage = std::any_cast<std::optional<std::string>>(std::move(value));
         }});
    (void)slot;
}

}  // namespace

std::string LocalizationBundle::lookup(std::string_view key) const {
    const auto found = strings.find(std::string(key));
    return found == strings.end() ? std::string(key) : found->second;
}

std::optional<std::string> bestMatch(const std::vector<std::string>& preferences,
                                     const std::vector<std::string>& available) {
    std::vector<std::optional<LanguageTag>> availableTags;
    availableTags.reserve(available.size());
    for (const auto& code : available) {
        availableTags.push_back(parseTag(code));
    }
    for (const auto& preference : preferences) {
        const auto tag = parseTag(preference);
        if (!tag) {
            continue;
        }
        int bestScore = 0;
        std::size_t bestIndex = 0;
        for (std::size_t i = 0; i < availableTags.size(); ++i) {
            if (!availableTags[i]) {
                continue;
            }
            const int score = matchScore(*tag, *availableTags[i]);
            if (score > bestScore) {
                bestScore = score;
                bestIndex = i;
            }
        }
        if (bestScore > 0) {
            return available[bestIndex];
        }
    }
    return std::nullopt;
}

std::string bestLanguage(const std::vector<std::string>& preferences) {
    const std::vector<std::string> available(supportedLanguages.begin(), supportedLanguages.end());
    return bestMatch(preferences, available).value_or("en");
}

std::optional<std::unordered_map<std::string, std::string>> parseStringsTable(
    std::string_view data) {
    const std::string text = decodeTableBytes(data);
    return StringsParser(text).parse();
}

Environment defaultEnvironment() {
    Environment environment;
    environment.preferredLanguages = [] {
        std::vector<std::string> languages;
        for (const QString& language : QLocale::system().uiLanguages()) {
            languages.push_back(language.toStdString());
        }
        return languages;
    };
    std::error_code ec;
    const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path dir = executable.parent_path();
        environment.bundleSearchFolders.push_back(dir);
        environment.bundleSearchFolders.push_back(dir.parent_path() / "share" / "clipvane");
    }
#ifdef CLIPVANE_RESOURCE_DIR
    environment.bundleSearchFolders.emplace_back(CLIPVANE_RESOURCE_DIR);
#endif
    return environment;
}

bool configureBeforeFirstUse(Environment environment) {
    const std::lock_guard lock(environmentMutex);
    if (stateStarted) {
        return false;
    }
    configuredEnvironment = std::move(environment);
    return true;
}

std::string resolvedLanguage() {
    return state().resolvedLanguage;
}

std::optional<std::string> languageOverride() {
    return overrideLanguage;
}

std::string currentLanguage() {
    if (overrideLanguage) {
        return *overrideLanguage;
    }
    return state().resolvedLanguage;
}

bool isChineseLanguage() {
    return currentLanguage().starts_with("zh");
}

std::optional<fs::path> resourceBundlePath() {
    return state().bundlePath;
}

std::shared_ptr<const LocalizationBundle> lprojBundle(std::string_view language) {
    const State& s = state();
    if (!s.bundlePath || !isPlainLanguageName(language)) {
        return nullptr;
    }
    const std::string code(language);
    return openLproj(*s.bundlePath / (code + ".lproj"), code);
}

std::shared_ptr<const LocalizationBundle> localizationBundle() {
    const State& s = state();
    if (!s.bundlePath) {
        return nullptr;
    }
    const std::string language = currentLanguage();
    if (const auto found = s.cache.find(language); found != s.cache.end()) {
        return found->second;
    }
    if (auto fresh = lprojBundle(language)) {
        return fresh;
    }
    return s.ownChoice;
}

std::string localized(std::string_view englishKey) {
    const auto bundle = localizationBundle();
    return bundle ? bundle->lookup(englishKey) : std::string(englishKey);
}

std::string fillPlaceholders(std::string_view pattern, PlaceholderKinds kinds,
                             const std::function<std::string(std::size_t, bool)>& value) {
    std::string out;
    out.reserve(pattern.size() + 16);
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // An optional position "N$".
        std::size_t j = i + 1;
        std::optional<std::size_t> position;
        std::size_t digitsEnd = j;
        std::size_t number = 0;
        while (digitsEnd < pattern.size() &&
               std::isdigit(static_cast<unsigned char>(pattern[digitsEnd]))) {
            number = number * 10 + static_cast<std::size_t>(pattern[digitsEnd] - '0');
            ++digitsEnd;
        }
        if (digitsEnd > j && digitsEnd < pattern.size() && pattern[digitsEnd] == '$') {
            position = number;
            j = digitsEnd + 1;
        }
        const std::string_view rest = pattern.substr(j);
        std::size_t length = 0;
        bool asInteger = false;
        if (rest.starts_with('@')) {
            length = 1;
        } else if (kinds == PlaceholderKinds::textAndIntegers && rest.starts_with("lld")) {
            length = 3;
            asInteger = true;
        } else if (kinds == PlaceholderKinds::textAndIntegers && rest.starts_with('d')) {
            length = 1;
            asInteger = true;
        }
        if (length == 0) {
            out += c;
            continue;
        }
        std::optional<std::size_t> index;
        if (!position) {
            index = next++;
        } else if (*position >= 1) {
            index = *position - 1;
        }
        if (index) out += value(*index, asInteger);
        i = j + length - 1;
    }
    return out;
}

std::string localized(std::string_view formatKey, const std::vector<std::string>& arguments) {
    return fillPlaceholders(localized(formatKey), PlaceholderKinds::textOnly,
                            [&](std::size_t index, bool) {
                                return index < arguments.size() ? arguments[index] : std::string();
                            });
}

LanguageOverrideScope::LanguageOverrideScope(std::optional<std::string> language)
    : previous_(overrideLanguage) {
    registerOverrideWithTasks();
    overrideLanguage = std::move(language);
}

LanguageOverrideScope::~LanguageOverrideScope() {
    overrideLanguage = std::move(previous_);
}

}  // namespace clipvane::CoreL10n
