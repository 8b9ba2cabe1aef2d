#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QString>

#include <string_view>

// Text from data (titles, file and folder names, messages, key labels) is always shown as
// plain text: a title "<b>x</b><img src=...>" shows those characters, never markup.
namespace clipvane::ui {

// A one-line plain-text label that elides its text to the width it is given and elides again
// whenever it is resized. Its size hint is the full text; it can shrink to an ellipsis.
class ElidedLabel : public QLabel {
    Q_OBJECT
  public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // The full text (the label shows it elided when it does not fit).
    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    // Where the ellipsis goes (default: at the end).
    void setElideMode(Qt::TextElideMode mode);
    // Shows the full text as the tooltip while the label is elided (default: on).
    void setToolTipWhenElided(bool on);
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void reelide();

    QString full_;
    Qt::TextElideMode mode_ = Qt::ElideRight;
    bool toolTipWhenElided_ = true;
};

namespace PlainText {

// A QLabel that shows `text` as plain text, in `font` and `color` (invalid: inherited).
// `wrap` lets it wrap onto as many lines as needed.
QLabel* label(const QString& text, const QFont& font, const QColor& color = {},
              QWidget* parent = nullptr, bool wrap = false);
// An ElidedLabel, in `font` and `color`.
ElidedLabel* elidedLabel(const QString& text, const QFont& font, const QColor& color = {},
                         QWidget* parent = nullptr);
// Makes an existing label plain text.
void makePlain(QLabel* label);
// A tooltip string that Qt shows verbatim (Qt renders tooltips that look like markup as rich
// text, so data is escaped and wrapped keeping its spaces and line breaks). A text longer than
// toolTipCharacters shows its start and an ellipsis.
QString toolTip(const QString& text);
inline constexpr qsizetype toolTipCharacters = 2000;
// The start of a text from data, at most `characters` long and cut between whole code points,
// with an ellipsis when something was cut: for places that take a whole string at once and
// never elide it themselves (a window title goes to the window manager as it is).
QString clipped(const QString& text, qsizetype characters);
inline constexpr qsizetype windowTitleCharacters = 200;
// The start of a UTF-8 text from data (a project title) as `clipped` gives it, converting only
// that start: no view shows more than toolTipCharacters of a text, and converting all of a
// title of millions of characters would hold the GUI thread each time a view refreshes.
QString fromUtf8Start(std::string_view utf8, qsizetype characters = toolTipCharacters);

// A text from data may be millions of characters long (a title typed or pasted into a project
// file), and measuring all of it holds the GUI thread for seconds. These measure only as much
// as can be seen: `elided` is QFontMetrics::elidedText over the shortest start (or end, or
// both for the middle) that overflows `width`, and `hintWidth` is the width of at most the
// first hintCharacters characters, already far wider than any screen.
QString elided(const QFontMetrics& metrics, const QString& text, Qt::TextElideMode mode, int width);
QString elided(const QFontMetricsF& metrics, const QString& text, Qt::TextElideMode mode,
               qreal width);
int hintWidth(const QFontMetrics& metrics, const QString& text);
qreal hintWidth(const QFontMetricsF& metrics, const QString& text);
inline constexpr qsizetype hintCharacters = 4096;

}  // namespace PlainText
}  // namespace clipvane::ui
