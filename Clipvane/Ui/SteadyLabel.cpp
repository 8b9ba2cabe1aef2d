#include "Clipvane/Ui/SteadyLabel.hpp"

#include "Clipvane/Ui/PlainText.hpp"

#include <algorithm>

namespace clipvane::ui {

SteadyLabel::SteadyLabel(QWidget* parent) : QLabel(parent) {
    PlainText::makePlain(this);
    PlainText::makePlain(&probe_);
    setWordWrap(true);
    probe_.setWordWrap(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void SteadyLabel::setRoomFor(const QStringList& texts) {
    if (texts == roomFor_) return;
    roomFor_ = texts;
    updateGeometry();
}

int SteadyLabel::heightOf(const QString& text, int width) const {
    probe_.setFont(font());
    probe_.setContentsMargins(contentsMargins());
    probe_.setMargin(margin());
    probe_.setIndent(indent());
    probe_.setAlignment(alignment());
    probe_.setText(text);
    return probe_.heightForWidth(width);
}

int SteadyLabel::heightForWidth(int width) const {
    int height = QLabel::heightForWidth(width);
    for (const QString& text : roomFor_) height = std::max(height, heightOf(text, width));
    return height;
}

QSize SteadyLabel::sizeHint() const {
    QSize hint = QLabel::sizeHint();
    hint.setHeight(std::max(hint.height(), heightForWidth(hint.width())));
    return hint;
}

}  // namespace clipvane::ui
