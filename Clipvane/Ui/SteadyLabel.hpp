#pragma once

#include <QLabel>
#include <QStringList>

namespace clipvane::ui {

// A wrapping plain-text label that shows one of a known set of texts (the help text of the
// chosen option, say) and keeps the height of the tallest of them at its width, so that the
// controls under it stay where they are when its text changes with a choice made in them.
class SteadyLabel : public QLabel {
    Q_OBJECT
  public:
    explicit SteadyLabel(QWidget* parent = nullptr);

    // The texts it may show; its height is the tallest of them (and of the text shown).
    void setRoomFor(const QStringList& texts);
    const QStringList& roomFor() const { return roomFor_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

  private:
    // The height `text` takes at `width` in this label's font and margins.
    int heightOf(const QString& text, int width) const;

    QStringList roomFor_;
    // Measures the other texts exactly as the label lays out its own.
    mutable QLabel probe_;
};

}  // namespace clipvane::ui
