#include "Clipvane/Ui/CardFrame.hpp"
#include "Clipvane/Ui/Palette.hpp"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using namespace clipvane::ui;

// A card on a light backdrop, grabbed as the user sees it.
struct CardShot {
    QImage image;
    QRect card;  // the card's rectangle in the image
};

CardShot shoot(const std::optional<ShadowSpec>& shadow) {
    QWidget backdrop;
    Palette::setBackground(&backdrop, QColor(200, 200, 200));
    auto* layout = new QVBoxLayout(&backdrop);
    layout->setContentsMargins(40, 40, 40, 40);
    auto* card = new CardFrame(Palette::white(0.08), 10, &backdrop);
    if (shadow) card->setShadow(*shadow);
    card->setFixedSize(card->shadowMargins().left() + card->shadowMargins().right() + 120,
                       card->shadowMargins().top() + card->shadowMargins().bottom() + 60);
    layout->addWidget(card);
    backdrop.resize(backdrop.sizeHint());
    backdrop.ensurePolished();
    layout->activate();
    const QRect inCard = card->cardRect().toRect();
    return {backdrop.grab().toImage(), inCard.translated(card->pos())};
}

// A card without a shadow shows its fill over what is behind it, and nothing around it; a
// shadow, once set, darkens the backdrop below the card.
TEST(CardFrame, ShowsItsFillOverTheBackdropAndAShadowOnlyWhenAskedFor) {
    // White at 0.08 over grey 200.
    const int fillOverBackdrop = 204;
    const int backdropGrey = 200;

    const CardShot plain = shoot(std::nullopt);
    EXPECT_EQ(qRed(plain.image.pixel(plain.card.center())), fillOverBackdrop)
        << "a card that asked for no shadow draws a dark copy of itself under its fill";
    const QPoint below(plain.card.center().x(), plain.card.bottom() + 8);
    EXPECT_EQ(qRed(plain.image.pixel(below)), backdropGrey);

    const CardShot shadowed = shoot(ShadowSpec{Palette::black(0.45), 22, QPointF(0, 10)});
    const QPoint underShadow(shadowed.card.center().x(), shadowed.card.bottom() + 8);
    EXPECT_LT(qRed(shadowed.image.pixel(underShadow)), backdropGrey - 20);
}

}  // namespace
