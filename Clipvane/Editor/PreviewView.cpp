#include "Clipvane/Editor/PreviewView.hpp"

#include "Clipvane/Editor/CompositedPreviewController.hpp"

namespace clipvane {

PreviewView::PreviewView(CompositedPreviewController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    controller_.attachView(this);
}
PreviewView::~PreviewView() = default;
void PreviewView::setContinuousDrawing(bool) {}
void PreviewView::setNeedsDisplay() {
    update();
}
void PreviewView::paintEvent(QPaintEvent*) {}
void PreviewView::resizeEvent(QResizeEvent*) {}

}  // namespace clipvane
