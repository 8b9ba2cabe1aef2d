#include "Clipvane/Ui/DisclosureGroup.hpp"

#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace clipvane::ui {

class DisclosureGroup::Header : public QWidget {
  public:
    Header(const QString& title, DisclosureGroup* group) : QWidget(group), group_(group) {
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 2, 0, 2);
        layout->addWidget(PlainText::label(title, Fonts::system(11.5, QFont::Medium),
                                           Palette::secondaryText(), this));
        layout->addStretch(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    bool expanded = false;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
            return;
        group_->setExpanded(!expanded);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Palette::secondaryText(), 1.6);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QPointF c(6, height() / 2.0);
        QPainterPath chevron;
        if (expanded) {
            chevron.moveTo(c + QPointF(-3.5, -1.75));
            chevron.lineTo(c + QPointF(0, 1.75));
            chevron.lineTo(c + QPointF(3.5, -1.75));
        } else {
            chevron.moveTo(c + QPointF(-1.75, -3.5));
            chevron.lineTo(c + QPointF(1.75, 0));
            chevron.lineTo(c + QPointF(-1.75, 3.5));
        }
        painter.drawPath(chevron);
    }

  private:
    DisclosureGroup* group_;
};

DisclosureGroup::DisclosureGroup(const QString& title, int contentSpacing, int contentTopPadding,
                                 QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new Header(title, this);
    layout->addWidget(header_);
    contentHost_ = new QWidget(this);
    content_ = new QVBoxLayout(contentHost_);
    content_->setContentsMargins(0, contentTopPadding, 0, 0);
    content_->setSpacing(contentSpacing);
    layout->addWidget(contentHost_);
    contentHost_->setVisible(false);
}

bool DisclosureGroup::isExpanded() const {
    return header_->expanded;
}

QWidget* DisclosureGroup::headerWidget() const {
    return header_;
}

void DisclosureGroup::setExpanded(bool expanded) {
    if (header_->expanded == expanded) return;
    header_->expanded = expanded;
    contentHost_->setVisible(expanded);
    header_->update();
}

}  // namespace clipvane::ui
