#include "AudioIntelligence/CaptionChunker.hpp"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace clipvane::CaptionChunker {

namespace {

constexpr double minimumWordEnd = 0.05;
constexpr double minimumCaptionLength = 0.15;
constexpr std::u32string_view sentenceBreaks = U"。！？.!?，,";

std::u32string scalars(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toStdU32String();
}

bool isCJKScalar(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF);
}

// Unicode white space and line separators.
bool isWhitespace(char32_t c) {
    return QChar::isSpace(c);
}

std::string trimmed(std::string_view text) {
    const std::u32string all = scalars(text);
    auto first = std::find_if_not(all.begin(), all.end(), isWhitespace);
    auto last = std::find_if_not(all.rbegin(), std::make_reverse_iterator(first), isWhitespace);
    const std::u32string kept(first, last.base());
    return QString::fromStdU32String(kept).toStdString();
}

// The last user-perceived character, so that a full stop with a combining mark is not a break.
bool endsWithSentenceBreak(std::string_view text) {
    const QString string = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (string.isEmpty()) return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    finder.toEnd();
    const qsizetype start = finder.toPreviousBoundary();
    const std::u32string last = string.mid(start < 0 ? 0 : start).toStdU32String();
    return last.size() == 1 && sentenceBreaks.find(last.front()) != std::u32string_view::npos;
}

}  // namespace

bool containsCJK(std::string_view text) {
    const std::u32string all = scalars(text);
    return std::any_of(all.begin(), all.end(), isCJKScalar);
}

int visualUnits(std::string_view text) {
    const std::u32string all = scalars(text);
    const auto n = static_cast<int>(
        std::count_if(all.begin(), all.end(), [](char32_t c) { return !isWhitespace(c); }));
    if (std::any_of(all.begin(), all.end(), isCJKScalar)) return std::max(n, 1);
    return std::max(static_cast<int>(std::ceil(0.55 * double(n))), 2);
}

std::string joinCaptionWords(const std::vector<std::string>& texts) {
    if (texts.empty()) return {};
    std::string joined = texts.front();
    for (std::size_t i = 1; i < texts.size(); ++i) {
        const std::u32string previous = scalars(texts[i - 1]);
        const std::u32string next = scalars(texts[i]);
        const bool cjkJoin = !previous.empty() && !next.empty() && isCJKScalar(previous.back()) &&
                             isCJKScalar(next.front());
        const bool punctuation = !next.empty() && QChar::isPunct(next.front());
        if (!cjkJoin && !punctuation) joined += ' ';
        joined += texts[i];
    }
    return joined;
}

void flushCaption(std::vector<CaptionWord>& buffer, int& bufferedUnits,
                  std::vector<CaptionSegment>& captions) {
    if (buffer.empty()) return;
    std::vector<std::string> texts;
    texts.reserve(buffer.size());
    for (const CaptionWord& word : buffer) texts.push_back(word.text);
    const double start = buffer.front().startTime;
    captions.push_back(CaptionSegment{QUuid::createUuid(), joinCaptionWords(texts), start,
                                      std::max(buffer.back().endTime, start + minimumCaptionLength),
                                      std::move(buffer)});
    buffer.clear();
    bufferedUnits = 0;
}

std::vector<CaptionSegment> chunk(const std::vector<CaptionWord>& words, const Options& options,
                                  double timeOffset) {
    std::vector<CaptionWord> normalized;
    normalized.reserve(words.size());
    for (const CaptionWord& word : words) {
        std::string text = trimmed(word.text);
        if (text.empty()) continue;
        normalized.push_back(
            CaptionWord{std::move(text), std::max(word.startTime + timeOffset, 0.0),
                        std::max(word.endTime + timeOffset, minimumWordEnd), word.confidence});
    }
    std::stable_sort(
        normalized.begin(), normalized.end(),
        [](const CaptionWord& a, const CaptionWord& b) { return a.startTime < b.startTime; });

    std::vector<CaptionSegment> captions;
    std::vector<CaptionWord> buffer;
    int bufferedUnits = 0;
    for (CaptionWord& word : normalized) {
        const int units = visualUnits(word.text);
        if (!buffer.empty()) {
            const bool gap = word.startTime - buffer.back().endTime >= options.pauseSplitThreshold;
            const bool sentenceBreak = endsWithSentenceBreak(buffer.back().text);
            const bool width = bufferedUnits + units > options.maxVisualUnitsPerCaption;
            const bool span = word.endTime - buffer.front().startTime > options.maxSegmentDuration;
            if (gap || sentenceBreak || width || span) {
                flushCaption(buffer, bufferedUnits, captions);
            }
        }
        buffer.push_back(std::move(word));
        bufferedUnits += units;
    }
    flushCaption(buffer, bufferedUnits, captions);
    return captions;
}

}  // namespace clipvane::CaptionChunker
