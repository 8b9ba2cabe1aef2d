#include "l10n/KeyCollector.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace clipvane::l10ncheck {

namespace fs = std::filesystem;

Rules programRules() {
    Rules rules;
    rules.functions = {
        // The engines' lookup; the two-argument form fills values.
        {"localized", std::nullopt, 0, Table::engines, false},
        // Export's wrappers that look their English argument up with CoreL10n.
        {"destinationError", std::nullopt, 0, Table::engines, true},
        {"withLocalizedDetail", std::nullopt, 1, Table::engines, false},
        {"unreadableAudioTrackLocalized", std::nullopt, 1, Table::engines, false},
        {"writerFailure", std::nullopt, 1, Table::engines, false},
        // The app's lookups.
        {"text", "AppL10n", 0, Table::app, false},
        {"format", "AppL10n", 0, Table::app, true},
    };
    rules.forwardings = {
        {"ClipvaneModels/CoreL10n.cpp", "formatKey"},
        {"ClipvaneModels/CoreL10n.cpp", "englishKey"},
        {"Export/VideoExporter.cpp", "englishFormat"},
        {"Export/AudioTrackMixer.cpp", "englishDetail"},
        {"Export/ExportJob.cpp", "englishDetail"},
        {"Export/ExportFrameLoop.cpp", "fallback"},
        {"Clipvane/AppState/AppL10n.cpp", "formatKey"},
        {"Clipvane/AppState/AppL10n.cpp", "englishKey"},
    };
    rules.guardedNamespaces = {"AppL10n", "CoreL10n"};
    rules.implementationFiles = {"ClipvaneModels/CoreL10n.cpp", "ClipvaneModels/CoreL10n.hpp",
                                 "Clipvane/AppState/AppL10n.cpp", "Clipvane/AppState/AppL10n.hpp"};
    return rules;
}

void Collection::merge(const Collection& other) {
    for (const auto& [id, key] : other.keys) {
        keys.try_emplace(id, key);
    }
    problems.insert(problems.end(), other.problems.begin(), other.problems.end());
}

namespace {

// ---- A small C++ tokenizer: enough to find calls and read their string literals ------------

enum class Kind { identifier, string, number, punct };

struct Token {
    Kind kind;
    std::string text;  // identifier or punctuation spelling; decoded UTF-8 for strings
    int line;
};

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

bool isIdentStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}
bool isIdentChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

class Tokenizer {
  public:
    Tokenizer(std::string_view s, std::string file) : s_(s), file_(std::move(file)) {}

    std::vector<Token> run(std::vector<std::string>& problems) {
        std::vector<Token> tokens;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++i_;
            } else if (s_.substr(i_, 2) == "//") {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (s_.substr(i_, 2) == "/*") {
                const auto end = s_.find("*/", i_ + 2);
                const auto stop = end == std::string_view::npos ? s_.size() : end + 2;
                countLines(i_, stop);
                i_ = stop;
            } else if (isIdentStart(c)) {
                const std::size_t start = i_;
                while (i_ < s_.size() && isIdentChar(s_[i_])) ++i_;
                const std::string word(s_.substr(start, i_ - start));
                const bool prefix = word == "u8" || word == "u" || word == "U" || word == "L";
                const bool rawPrefix =
                    word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR";
                if (i_ < s_.size() && s_[i_] == '"' && (prefix || rawPrefix)) {
                    const int line = line_;
                    auto value = rawPrefix ? raw() : quoted();
                    if (!value) {
                        problems.push_back(where(line) + "unterminated string literal");
                        return tokens;
                    }
                    tokens.push_back({Kind::string, *value, line});
                } else if (i_ < s_.size() && s_[i_] == '\'' && prefix) {
                    skipCharLiteral();
                    tokens.push_back({Kind::number, "'", line_});
                } else {
                    tokens.push_back({Kind::identifier, word, line_});
                }
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && i_ + 1 < s_.size() &&
                        std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
                const std::size_t start = i_;
                while (i_ < s_.size()) {
                    const char d = s_[i_];
                    const char prev = s_[i_ - 1];
                    if (isIdentChar(d) || d == '.' || d == '\'' ||
                        ((d == '+' || d == '-') &&
                         (prev == 'e' || prev == 'E' || prev == 'p' || prev == 'P'))) {
                        ++i_;
                    } else {
                        break;
                    }
                }
                tokens.push_back({Kind::number, std::string(s_.substr(start, i_ - start)), line_});
            } else if (c == '"') {
                const int line = line_;
                auto value = quoted();
                if (!value) {
                    problems.push_back(where(line) + "unterminated string literal");
                    return tokens;
                }
                tokens.push_back({Kind::string, *value, line});
            } else if (c == '\'') {
                skipCharLiteral();
                tokens.push_back({Kind::number, "'", line_});
            } else if (s_.substr(i_, 2) == "::") {
                tokens.push_back({Kind::punct, "::", line_});
                i_ += 2;
            } else {
                tokens.push_back({Kind::punct, std::string(1, c), line_});
                ++i_;
            }
        }
        return tokens;
    }

  private:
    std::string where(int line) const { return file_ + ":" + std::to_string(line) + ": "; }

    void countLines(std::size_t from, std::size_t to) {
        line_ += static_cast<int>(std::count(s_.begin() + static_cast<std::ptrdiff_t>(from),
                                             s_.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
    }

    void skipCharLiteral() {
        ++i_;
        while (i_ < s_.size() && s_[i_] != '\'' && s_[i_] != '\n') {
            if (s_[i_] == '\\') ++i_;
            ++i_;
        }
        ++i_;
    }

    std::optional<std::string> raw() {
        // R"delim( ... )delim"
        const std::size_t open = s_.find('(', i_);
        if (open == std::string_view::npos) return std::nullopt;
        const std::string close = ")" + std::string(s_.substr(i_ + 1, open - i_ - 1)) + "\"";
        const std::size_t end = s_.find(close, open);
        if (end == std::string_view::npos) return std::nullopt;
        std::string value(s_.substr(open + 1, end - open - 1));
        countLines(i_, end);
        i_ = end + close.size();
        return value;
    }

    std::optional<std::uint32_t> hex(std::size_t digits) {
        std::uint32_t v = 0;
        std::size_t n = 0;
        while (i_ < s_.size() && n < digits && std::isxdigit(static_cast<unsigned char>(s_[i_]))) {
            const char c = s_[i_++];
            v = v * 16 + static_cast<std::uint32_t>(
                             std::isdigit(static_cast<unsigned char>(c))
                                 ? c - '0'
                                 : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
            ++n;
        }
        if (n == 0 || (digits != SIZE_MAX && n != digits)) return std::nullopt;
        return v;
    }

    std::optional<std::string> quoted() {
        ++i_;  // opening quote
        std::string out;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return out;
            if (c == '\n') return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            const char e = s_[i_++];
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
                case '\n':
                    ++line_;
                    break;  // line continuation
                case 'x': {
                    auto v = hex(SIZE_MAX);
                    if (!v) return std::nullopt;
                    out += static_cast<char>(*v & 0xFF);
                    break;
                }
                case 'u':
                case 'U': {
                    auto v = hex(e == 'u' ? 4 : 8);
                    if (!v) return std::nullopt;
                    appendUtf8(out, *v);
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        for (int n = 0; n < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7';
                             ++n) {
                            v = v * 8 + (s_[i_++] - '0');
                        }
                        out += static_cast<char>(v);
                    } else {
                        out += e;  // \" \\ \' \?
                    }
            }
        }
        return std::nullopt;
    }

    std::string_view s_;
    std::string file_;
    std::size_t i_ = 0;
    int line_ = 1;
};

bool isPunct(const Token& t, std::string_view p) {
    return t.kind == Kind::punct && t.text == p;
}

std::string spell(const std::vector<Token>& tokens, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (!out.empty()) out += ' ';
        out += tokens[i].kind == Kind::string ? "\"" + tokens[i].text + "\"" : tokens[i].text;
    }
    return out;
}

// The top-level arguments of the call whose '(' is at `open`: [begin, end) token ranges, and the
// index of the closing ')'.
struct Arguments {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::size_t close = 0;
};

std::optional<Arguments> splitArguments(const std::vector<Token>& tokens, std::size_t open,
                                        std::string_view closeBracket) {
    Arguments args;
    int depth = 0;
    std::size_t start = open + 1;
    for (std::size_t i = open; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind != Kind::punct) continue;
        if (t.text == "(" || t.text == "[" || t.text == "{") {
            ++depth;
        } else if (t.text == ")" || t.text == "]" || t.text == "}") {
            --depth;
            if (depth == 0) {
                if (t.text != closeBracket) return std::nullopt;
                if (i > start || !args.ranges.empty()) args.ranges.emplace_back(start, i);
                args.close = i;
                return args;
            }
        } else if (t.text == "," && depth == 1) {
            args.ranges.emplace_back(start, i);
            start = i + 1;
        }
    }
    return std::nullopt;
}

// "Type name", "const char* name", "std::string_view name = {}": a parameter of the lookup's
// own declaration or definition, not a call.
bool looksLikeParameter(const std::vector<Token>& tokens, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
        if (isPunct(tokens[k], "=")) {
            to = k;  // default argument
            break;
        }
    }
    if (to < from + 2 || tokens[to - 1].kind != Kind::identifier) return false;
    const Token& before = tokens[to - 2];
    if (!(before.kind == Kind::identifier || isPunct(before, "*") || isPunct(before, "&") ||
          isPunct(before, ">"))) {
        return false;
    }
    for (std::size_t k = from; k + 1 < to; ++k) {
        const Token& t = tokens[k];
        const bool typeToken = t.kind == Kind::identifier || isPunct(t, "::") || isPunct(t, "<") ||
                               isPunct(t, ">") || isPunct(t, "*") || isPunct(t, "&") ||
                               isPunct(t, ",");
        if (!typeToken) return false;
    }
    return true;
}

}  // namespace

Collection collectFromSource(std::string_view source, const std::string& file, const Rules& rules) {
    Collection result;
    const std::vector<Token> tokens = Tokenizer(source, file).run(result.problems);
    const auto where = [&](std::size_t i) {
        return file + ":" + std::to_string(tokens[i].line) + ": ";
    };
    const bool implementation = rules.implementationFiles.count(file) > 0;

    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind != Kind::identifier) continue;

        // "using namespace …AppL10n;", "using AppL10n::text;", "namespace L = AppL10n;" would
        // let calls escape the qualified names the collector looks for.
        if (!implementation &&
            std::find(rules.guardedNamespaces.begin(), rules.guardedNamespaces.end(), t.text) !=
                rules.guardedNamespaces.end()) {
            std::size_t b = i;
            while (b > 0 &&
                   (isPunct(tokens[b - 1], "::") ||
                    (tokens[b - 1].kind == Kind::identifier && tokens[b - 1].text != "using" &&
                     tokens[b - 1].text != "namespace"))) {
                --b;
            }
            const auto wordAt = [&](std::size_t k, std::string_view w) {
                return tokens[k].kind == Kind::identifier && tokens[k].text == w;
            };
            const bool usingDeclaration = b >= 1 && wordAt(b - 1, "using");
            const bool usingDirective =
                b >= 2 && wordAt(b - 1, "namespace") && wordAt(b - 2, "using");
            const bool alias = b >= 3 && isPunct(tokens[b - 1], "=") && wordAt(b - 3, "namespace");
            if (usingDeclaration || usingDirective || alias) {
                result.problems.push_back(where(i) + "imports or aliases " + t.text +
                                          "; call its lookups by their qualified names");
            }
        }

        for (const LookupFunction& function : rules.functions) {
            if (t.text != function.name) continue;
            // Member access and other names spelled alike are not the lookup.
            if (i > 0 && (isPunct(tokens[i - 1], ".") ||
                          (isPunct(tokens[i - 1], ">") && i > 1 && isPunct(tokens[i - 2], "-")))) {
                break;
            }
            if (function.qualifier) {
                if (i < 2 || !isPunct(tokens[i - 1], "::") ||
                    tokens[i - 2].text != *function.qualifier) {
                    break;
                }
            }
            if (i + 1 >= tokens.size() || !isPunct(tokens[i + 1], "(")) {
                // Taking the function's address hides its keys from the collector.
                if (function.qualifier ||
                    (i > 0 && (isPunct(tokens[i - 1], "&") || isPunct(tokens[i - 1], "::")))) {
                    if (!(implementation && !function.qualifier)) {
                        result.problems.push_back(where(i) + "uses " + t.text +
                                                  " other than by calling it with a key");
                    }
                }
                break;
            }
            const auto args = splitArguments(tokens, i + 1, ")");
            if (!args || args->ranges.size() <= function.argument) {
                // A declaration without parameter names, or a call this reader cannot follow.
                if (!args) {
                    result.problems.push_back(where(i) + "cannot read the arguments of " + t.text);
                }
                break;
            }
            const auto [from, to] = args->ranges[function.argument];
            const bool allStrings =
                from < to && std::all_of(tokens.begin() + static_cast<std::ptrdiff_t>(from),
                                         tokens.begin() + static_cast<std::ptrdiff_t>(to),
                                         [](const Token& k) { return k.kind == Kind::string; });
            if (allStrings) {
                std::string key;
                for (std::size_t k = from; k < to; ++k) key += tokens[k].text;
                const bool formatted = function.formatted || args->ranges.size() > 1;
                Key entry{key, function.table, formatted, {file, tokens[i].line}, std::nullopt};
                // Values passed as a braced list: "{a, b}" or "std::vector<std::string>{a, b}".
                if (function.argument + 1 < args->ranges.size()) {
                    const auto [vf, vt] = args->ranges[function.argument + 1];
                    for (std::size_t k = vf; k < vt; ++k) {
                        if (isPunct(tokens[k], "{")) {
                            if (const auto list = splitArguments(tokens, k, "}");
                                list && list->close + 1 == vt) {
                                entry.valueCount = list->ranges.size();
                            }
                            break;
                        }
                    }
                }
                const bool takesValues = valueSlots(key, syntaxFor(function.table)) > 0;
                if (takesValues && !formatted) {
                    result.problems.push_back(where(i) + t.text + " shows \"" + key +
                                              "\" without filling its placeholders");
                }
                if (entry.valueCount) {
                    const std::size_t takes = valueSlots(key, syntaxFor(function.table));
                    if (*entry.valueCount != takes) {
                        result.problems.push_back(
                            where(i) + "passes " + std::to_string(*entry.valueCount) +
                            " values to \"" + key + "\", which takes " + std::to_string(takes));
                    }
                }
                auto [it, inserted] = result.keys.try_emplace({function.table, key}, entry);
                if (!inserted) it->second.formatted = it->second.formatted || formatted;
                break;
            }
            if (looksLikeParameter(tokens, from, to)) {
                break;  // the lookup's own declaration or definition
            }
            if (to == from + 1 && tokens[from].kind == Kind::identifier) {
                const bool forwarded = std::any_of(
                    rules.forwardings.begin(), rules.forwardings.end(), [&](const Forwarding& f) {
                        return f.file == file && f.parameter == tokens[from].text;
                    });
                if (forwarded) break;
            }
            result.problems.push_back(
                where(i) + t.text +
                " looks up a key that is not a string literal: " + spell(tokens, from, to));
            break;
        }
    }
    return result;
}

Collection collectFromTree(const fs::path& root, const std::vector<std::string>& folders,
                           const Rules& rules) {
    Collection all;
    std::vector<fs::path> files;
    for (const auto& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(root / folder, ec)) continue;
        for (fs::recursive_directory_iterator it(root / folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            const auto ext = it->path().extension();
            if (it->is_regular_file() && (ext == ".cpp" || ext == ".hpp" || ext == ".h")) {
                files.push_back(it->path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        const std::string relative = fs::relative(path, root).generic_string();
        all.merge(collectFromSource(buffer.str(), relative, rules));
    }
    return all;
}

// ---- Placeholders --------------------------------------------------------------------------

PlaceholderSyntax syntaxFor(Table table) {
    if (table == Table::engines) return {{"@"}, true};
    return {{"@", "lld", "d"}, true};
}

std::vector<Placeholder> placeholders(std::string_view text, const PlaceholderSyntax& syntax) {
    std::vector<Placeholder> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            out.push_back({std::nullopt, "%%"});
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::optional<int> position;
        std::size_t digitsEnd = j;
        while (digitsEnd < text.size() &&
               std::isdigit(static_cast<unsigned char>(text[digitsEnd]))) {
            ++digitsEnd;
        }
        if (digitsEnd > j && digitsEnd < text.size() && text[digitsEnd] == '$') {
            position = std::stoi(std::string(text.substr(j, digitsEnd - j)));
            j = digitsEnd + 1;
        }
        bool matched = false;
        for (const auto& kind : syntax.kinds) {
            if (text.substr(j, kind.size()) == kind) {
                out.push_back({position, kind});
                i = j + kind.size() - 1;
                matched = true;
                break;
            }
        }
        if (!matched) out.push_back({std::nullopt, "%"});
    }
    return out;
}

namespace {

struct Shape {
    std::size_t percents = 0;
    std::size_t strays = 0;
    bool positional = false;
    bool sequential = false;
    std::vector<std::pair<int, std::string>> values;  // (1-based value index, kind) in order
};

Shape shapeOf(std::string_view text, const PlaceholderSyntax& syntax) {
    Shape shape;
    int next = 0;
    for (const auto& p : placeholders(text, syntax)) {
        if (p.kind == "%%") {
            ++shape.percents;
        } else if (p.kind == "%") {
            ++shape.strays;
        } else if (p.position) {
            shape.positional = true;
            shape.values.emplace_back(*p.position, p.kind);
        } else {
            shape.sequential = true;
            shape.values.emplace_back(++next, p.kind);
        }
    }
    return shape;
}

std::string describe(const Shape& shape) {
    std::string out;
    for (const auto& [index, kind] : shape.values) {
        if (!out.empty()) out += ' ';
        out += "%" + std::to_string(index) + "$" + kind;
    }
    return out.empty() ? "none" : out;
}

}  // namespace

std::optional<std::string> placeholderMismatch(std::string_view key, std::string_view translation,
                                               const PlaceholderSyntax& syntax) {
    const Shape k = shapeOf(key, syntax);
    const Shape t = shapeOf(translation, syntax);
    if (t.positional && t.sequential) {
        return "mixes numbered and unnumbered placeholders";
    }
    if (k.percents != t.percents) {
        return "has " + std::to_string(t.percents) + " \"%%\" where the key has " +
               std::to_string(k.percents);
    }
    if (k.strays != t.strays) {
        return "has " + std::to_string(t.strays) + " lone \"%\" where the key has " +
               std::to_string(k.strays);
    }
    auto keyValues = k.values;
    auto translationValues = t.values;
    if (t.positional && syntax.allowsReorder) {
        std::sort(keyValues.begin(), keyValues.end());
        std::sort(translationValues.begin(), translationValues.end());
    }
    if (keyValues != translationValues) {
        return "fills " + describe(t) + " where the key fills " + describe(k);
    }
    return std::nullopt;
}

std::size_t valueSlots(std::string_view key, const PlaceholderSyntax& syntax) {
    std::set<int> indices;
    for (const auto& [index, kind] : shapeOf(key, syntax).values) indices.insert(index);
    return indices.size();
}

}  // namespace clipvane::l10ncheck
