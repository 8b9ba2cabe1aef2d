#include "Clipvane/Ui/PlainText.hpp"

#include "Clipvane/Ui/Palette.hpp"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace clipvane::ui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : ElidedLabel(parent) {
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == full_ && !QLabel::text().isNull()) return;
    full_ = text;
    updateGeometry();
    reelide();
}

void ElidedLabel::setElideMode(Qt::TextElideMode mode) {
    mode_ = mode;
    reelide();
}

void ElidedLabel::setToolTipWhenElided(bool on) {
    toolTipWhenElided_ = on;
    reelide();
}

bool ElidedLabel::isElided() const {
    return QLabel::text() != full_;
}

QSize ElidedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    return QSize(PlainText::hintWidth(metrics, full_) + 2 * margin() + m.left() + m.right() + 1,
                 metrics.height() + 2 * margin() + m.top() + m.bottom());
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const QMargins m = contentsMargins();
    const int shortest = std::min(PlainText::hintWidth(metrics, full_),
                                  metrics.horizontalAdvance(QStringLiteral("…")));
    return QSize(shortest + 2 * margin() + m.left() + m.right() + 1,
                 metrics.height() + 2 * margin() + m.top() + m.bottom());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    reelide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        reelide();
    }
}

void ElidedLabel::reelide() {
    const QFontMetrics metrics(font());
    const int available = contentsRect().width() - 2 * margin();
    // Elide only when the layout gave the label a width; before that show the whole text.
    const QString shown =
        available > 0 ? PlainText::elided(metrics, full_, mode_, available) : full_;
    // Never let a null text through: QLabel treats it as "no text" but we compare with it.
    QLabel::setText(shown.isNull() ? QStringLiteral("") : shown);
    if (toolTipWhenElided_) setToolTip(shown != full_ ? PlainText::toolTip(full_) : QString());
}

namespace PlainText {

void makePlain(QLabel* label) {
    if (!label) return;
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(label->textInteractionFlags() & ~Qt::LinksAccessibleByMouse &
                                   ~Qt::LinksAccessibleByKeyboard);
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
              bool wrap) {
    auto* result = new QLabel(parent);
    makePlain(result);
    result->setFont(font);
    if (color.isValid()) Palette::setForeground(result, color);
    result->setWordWrap(wrap);
    if (wrap) result->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    result->setText(text);
    return result;
}

ElidedLabel* elidedLabel(const QString& text, const QFont& font, const QColor& color,
                         QWidget* parent) {
    auto* result = new ElidedLabel(parent);
    result->setFont(font);
    if (color.isValid()) Palette::setForeground(result, color);
    result->setFullText(text);
    return result;
}

namespace {

template <typename Metrics, typename Width>
QString elidedFromBoundedSpan(const Metrics& metrics, const QString& text, Qt::TextElideMode mode,
                              Width width) {
    if (mode == Qt::ElideNone) return text;
    // Grows the measured span until it overflows on the side the ellipsis leaves; a text of
    // ordinary length is measured whole, as before.
    for (qsizetype span = 256;; span *= 2) {
        if (text.size() <= 2 * span) return metrics.elidedText(text, mode, width);
        const auto overflows = [&](const QString& part) {
            return metrics.horizontalAdvance(part) > width;
        };
        const QString head = mode == Qt::ElideLeft ? QString() : text.left(span);
        const QString tail = mode == Qt::ElideRight ? QString() : text.right(span);
        switch (mode) {
            case Qt::ElideRight:
                if (overflows(head)) return metrics.elidedText(head, mode, width);
                break;
            case Qt::ElideLeft:
                if (overflows(tail)) return metrics.elidedText(tail, mode, width);
                break;
            case Qt::ElideMiddle:
                if (overflows(head) && overflows(tail)) {
                    return metrics.elidedText(head + tail, mode, width);
                }
                break;
            case Qt::ElideNone:
                return text;
        }
    }
}

}  // namespace

QString elided(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode,
               int width) {
    return elidedFromBoundedSpan(metrics, text, mode, width);
}

QString elided(const QFontMetricsF& metrics, const QString& text, Qt::TextElideMode mode,
               qreal width) {
    return elidedFromBoundedSpan(metrics, text, mode, width);
}

int hintWidth(const QFontMetrics& metrics, const QString& text) {
    return metrics.horizontalAdvance(text.size() > hintCharacters ? text.left(hintCharacters)
                                                                  : text);
}

qreal hintWidth(const QFontMetricsF& metrics, const QString& text) {
    return metrics.horizontalAdvance(text.size() > hintCharacters ? text.left(hintCharacters)
                                                                  : text);
}

QString clipped(const QString& text, qsizetype characters) {
    if (text.size() <= characters) return text;
    QString shown = text.left(characters);
    if (!shown.isEmpty() && shown.back().isHighSurrogate()) shown.chop(1);
    return shown + QStringLiteral("…");
}

QString fromUtf8Start(std::string_view utf8, qsizetype characters) {
    // A character takes at most four bytes: this many hold more than `characters` of them
    // whenever the text goes on past them.
    const std::size_t bytes = static_cast<std::size_t>(std::max<qsizetype>(characters, 0)) * 4 + 4;
    std::size_t end = std::min(utf8.size(), bytes);
    // Cut before a code point, never inside one (its trailing bytes are 10xxxxxx).
    while (end < utf8.size() && end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
        --end;
    }
    return clipped(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(end)), characters);
}

QString toolTip(const QString& text) {
    if (text.isEmpty()) return {};
    const QString shown = clipped(text, toolTipCharacters);
    QString escaped = shown.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + escaped + QStringLiteral("</p>");
}

}  // namespace PlainText
}  // namespace clipvane::ui
