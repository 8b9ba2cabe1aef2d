#pragma once

#include <QWidget>

class QVBoxLayout;

namespace clipvane::ui {

// A secondary label with a chevron that shows or hides the content below it when clicked.
// It starts collapsed; put the content into content().
class DisclosureGroup : public QWidget {
    Q_OBJECT
  public:
    DisclosureGroup(const QString& title, int contentSpacing, int contentTopPadding,
                    QWidget* parent = nullptr);
    QVBoxLayout* content() const { return content_; }
    bool isExpanded() const;
    void setExpanded(bool expanded);
    // The clickable label with its chevron.
    QWidget* headerWidget() const;

  private:
    class Header;
    Header* header_;
    QWidget* contentHost_;
    QVBoxLayout* content_;
};

}  // namespace clipvane::ui
