#include "Clipvane/Studio/StudioParts.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Studio/StudioLook.hpp"

#if __has_include("Clipvane/Shell/PermissionsCardView.hpp")
#include "Clipvane/Shell/PermissionsCardView.hpp"
#define CLIPVANE_HAVE_PERMISSIONS_CARD 1
#endif

namespace clipvane {

QWidget* makePermissionsCard(AppState& appState, QWidget* parent) {
#ifdef CLIPVANE_HAVE_PERMISSIONS_CARD
    return new PermissionsCardView(appState, parent);
#else
    (void)appState;
    auto* card = StudioLook::plainLabel(AppL10n::text("Recording permissions needed"),
                                        StudioLook::font(13, QFont::DemiBold), Qt::white, parent,
                                        true);
    card->setMinimumHeight(80);
    return card;
#endif
}

PermissionsPopover::PermissionsPopover(AppState& appState, QWidget* parent)
    : QWidget(parent, Qt::Popup) {
    setObjectName(QStringLiteral("permissionsPopover"));
    // The press that closes the popup must not reopen it through the button under it.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    QWidget* card = makePermissionsCard(appState, this);
    card->setFixedWidth(520);
    layout->addWidget(card);
}

void PermissionsPopover::openBeside(QWidget* anchor, bool trailing) {
    adjustSize();
    const QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QPoint at = trailing ? QPoint(a.right() + 6, a.center().y() - height() / 2)
                         : QPoint(a.center().x() - width() / 2, a.bottom() + 6);
    if (const QScreen* screen = anchor->screen()) {
        const QRect avail = screen->availableGeometry();
        at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - width())));
        at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() - height())));
    }
    move(at);
    show();
}

void PermissionsPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (onClosed) onClosed();
}

void PermissionsPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), StudioLook::rgb(0.13, 0.14, 0.18));
    painter.setPen(StudioLook::rgb(1, 1, 1, 0.12));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace clipvane
