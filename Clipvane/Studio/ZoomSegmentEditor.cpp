#include "Clipvane/Studio/ZoomSegmentEditor.hpp"

#include "Clipvane/AppState/AppL10n.hpp"
#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Studio/InspectorRows.hpp"
#include "Clipvane/Ui/Button.hpp"
#include "Clipvane/Ui/Fonts.hpp"
#include "Clipvane/Ui/Formatting.hpp"
#include "Clipvane/Ui/Icons.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "Clipvane/Ui/PlainText.hpp"
#include "Clipvane/Ui/SegmentedControl.hpp"
#include "Clipvane/Ui/Separator.hpp"
#include "Motion/CameraTimelineEditor.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace clipvane {

using namespace inspector;
using ui::Fonts::caption;
using ui::Fonts::monospaced;
using ui::Fonts::system;
using ui::Palette::primaryText;
using ui::Palette::secondaryText;
using ui::PlainText::label;

namespace {

constexpr double timeStep = 0.3;

QString percent(double coordinate) {
    return ui::Formatting::whole(coordinate * 100) + QStringLiteral("%");
}

}  // namespace

ZoomSegmentEditor::ZoomSegmentEditor(AppState& appState, CompositedPreviewController& preview,
                                     QWidget* parent)
    : ui::CardFrame(ui::Palette::zoomEditorFill(), 12, parent),
      appState_(appState),
      preview_(preview) {
    setObjectName(QStringLiteral("zoomSegmentEditor"));
    setBorder(ui::Palette::zoomEditorBorder());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(11);

    // Header row.
    auto* header = new QHBoxLayout();
    const QColor pink = ui::Palette::zoomHighlight();
    auto* icon = new QLabel(this);
    icon->setPixmap(ui::Icons::pixmap(QStringLiteral("scope"), QSize(14, 14), pink));
    header->addWidget(icon);
    // A long title takes a second line rather than widening the column.
    header->addWidget(
        label(AppL10n::text("Selected zoom segment"), system(12.5, QFont::Bold), pink, this, true),
        1);
    done_ = new ui::Button(AppL10n::text("Done"), ui::Button::Style::Borderless, this);
    done_->setObjectName(QStringLiteral("zoomDone"));
    done_->setControlSize(ui::ControlSize::Small);
    done_->setLabelFont(caption());
    header->addWidget(done_);
    layout->addLayout(header);
    connect(done_, &QAbstractButton::clicked, this,
            [this] { appState_.setSelectedCameraSegmentID(std::nullopt); });

    // Mode picker with its label shown.
    auto* modeRow = new QHBoxLayout();
    modeRow->setSpacing(8);
    modeRow->addWidget(label(AppL10n::text("Mode"), system(11.5), primaryText(), this));
    mode_ =
        new ui::SegmentedControl({AppL10n::text("Zoom in"), AppL10n::text("Full view 1.0×")}, this);
    mode_->setObjectName(QStringLiteral("zoomMode"));
    // Widths follow the words: the long choice gets the room the short one does not need.
    mode_->setEqualWidths(false);
    mode_->setLabelsMayWrap(true);
    mode_->setAccessibleName(AppL10n::text("Mode"));
    modeRow->addWidget(mode_, 1);
    layout->addLayout(modeRow);
    connect(mode_, &ui::SegmentedControl::segmentActivated, this, [this](int index) {
        const CameraMode mode = index == 0 ? CameraMode::followFocus : CameraMode::overview;
        if (mode == segment_.mode) return;
        appState_.updateCameraSegment(segment_.id, true, [mode](CameraSegment& segment) {
            segment.mode = mode;
            segment.targetZoom =
                mode == CameraMode::followFocus ? std::max(segment.targetZoom, 1.6) : 1.0;
        });
    });

    // Zoom controls, for zoom segments only.
    focusControls_ = new QWidget(this);
    auto* focus = new QVBoxLayout(focusControls_);
    focus->setContentsMargins(0, 0, 0, 0);
    focus->setSpacing(11);

    zoom_ = new SliderRow(AppL10n::text("Zoom level"), 1.2, 3.5, focusControls_);
    zoom_->setObjectName(QStringLiteral("zoomLevel"));
    focus->addWidget(zoom_);
    connect(zoom_, &SliderRow::valueMoved, this, [this](double value) {
        appState_.updateCameraSegment(
            segment_.id, true, [value](CameraSegment& segment) { segment.targetZoom = value; });
    });

    auto* framingBlock = new QVBoxLayout();
    framingBlock->setSpacing(6);
    framingBlock->addWidget(
        label(AppL10n::text("Framing"), system(11), secondaryText(), focusControls_));
    framing_ = new ui::SegmentedControl(
        {AppL10n::text("Follow the pointer"), AppL10n::text("Fixed (drag to move)")},
        focusControls_);
    framing_->setObjectName(QStringLiteral("zoomFraming"));
    framing_->setEqualWidths(false);
    framing_->setLabelsMayWrap(true);
    framing_->setAccessibleName(AppL10n::text("Framing"));
    framingBlock->addWidget(framing_);
    focus->addLayout(framingBlock);
    connect(framing_, &ui::SegmentedControl::segmentActivated, this, [this](int index) {
        if (index == 0) {
            if (segment_.lockAnchorPoint) appState_.unlockCameraSegmentAnchor(segment_.id, true);
        } else if (!segment_.lockAnchorPoint) {
            fixFraming();
        }
    });

    positions_ = new QWidget(focusControls_);
    auto* positions = new QVBoxLayout(positions_);
    positions->setContentsMargins(0, 0, 0, 0);
    positions->setSpacing(11);
    horizontal_ = new SliderRow(AppL10n::text("Horizontal position"), 0, 1, positions_);
    vertical_ = new SliderRow(AppL10n::text("Vertical position"), 0, 1, positions_);
    horizontal_->setObjectName(QStringLiteral("zoomHorizontal"));
    vertical_->setObjectName(QStringLiteral("zoomVertical"));
    positions->addWidget(horizontal_);
    positions->addWidget(vertical_);
    focus->addWidget(positions_);
    connect(horizontal_, &SliderRow::valueMoved, this, [this](double x) {
        setAnchor({x, shownAnchor().y});
    });
    connect(vertical_, &SliderRow::valueMoved, this, [this](double y) {
        setAnchor({shownAnchor().x, y});
    });

    auto* divider = new QVBoxLayout();
    divider->setContentsMargins(0, 2, 0, 2);
    divider->addWidget(new ui::Separator(Qt::Horizontal, focusControls_));
    focus->addLayout(divider);

    auto* timeBlock = new QVBoxLayout();
    timeBlock->setSpacing(6);
    timeBlock->addWidget(label(AppL10n::text("Time range (or drag the edges in the timeline)"),
                               system(10.5), secondaryText(), focusControls_, true));
    auto* timeRow = new QHBoxLayout();
    timeRow->setSpacing(8);
    auto makeGroup = [&](const QString& title, ui::Button*& minus, QLabel*& value,
                         ui::Button*& plus, const char* name) {
        auto* group = new QHBoxLayout();
        group->setSpacing(4);
        group->addWidget(label(title, system(10.5), secondaryText(), focusControls_));
        minus = new ui::Button(QStringLiteral("-"), ui::Button::Style::Bordered, focusControls_);
        plus = new ui::Button(QStringLiteral("+"), ui::Button::Style::Bordered, focusControls_);
        for (ui::Button* button : {minus, plus}) {
            button->setControlSize(ui::ControlSize::Mini);
            button->setMinimumWidth(20);
        }
        minus->setObjectName(QString::fromLatin1(name) + QStringLiteral("Minus"));
        plus->setObjectName(QString::fromLatin1(name) + QStringLiteral("Plus"));
        value = label(QString(), monospaced(11, QFont::DemiBold), primaryText(), focusControls_);
        group->addWidget(minus);
        group->addWidget(value);
        group->addWidget(plus);
        return group;
    };
    timeRow->addLayout(
        makeGroup(AppL10n::text("Start"), startMinus_, startTime_, startPlus_, "start"));
    timeRow->addStretch(1);
    timeRow->addLayout(makeGroup(AppL10n::text("End"), endMinus_, endTime_, endPlus_, "end"));
    timeBlock->addLayout(timeRow);
    focus->addLayout(timeBlock);
    connect(startMinus_, &QAbstractButton::clicked, this, [this] { step(Edge::start, -timeStep); });
    connect(startPlus_, &QAbstractButton::clicked, this, [this] { step(Edge::start, timeStep); });
    connect(endMinus_, &QAbstractButton::clicked, this, [this] { step(Edge::end, -timeStep); });
    connect(endPlus_, &QAbstractButton::clicked, this, [this] { step(Edge::end, timeStep); });

    auto* deleteRow = new QHBoxLayout();
    lasts_ = label(QString(), monospaced(10.5), secondaryText(), focusControls_);
    deleteRow->addWidget(lasts_);
    deleteRow->addStretch(1);
    delete_ = new ui::Button(AppL10n::text("Delete this zoom"), ui::Button::Style::Bordered,
                             focusControls_);
    delete_->setObjectName(QStringLiteral("zoomDelete"));
    delete_->setControlSize(ui::ControlSize::Mini);
    delete_->setDestructive(true);
    deleteRow->addWidget(delete_);
    focus->addLayout(deleteRow);
    connect(delete_, &QAbstractButton::clicked, this,
            [this] { appState_.deleteCameraSegment(segment_.id); });

    layout->addWidget(focusControls_);

    overviewNote_ = label(AppL10n::text("This segment is the full view at 1.0×. Switch to "
                                        "“Zoom in” to drag the framing or change the time "
                                        "range."),
                          system(11), secondaryText(), this, true);
    layout->addWidget(overviewNote_);
}

ui::Button* ZoomSegmentEditor::stepButton(Edge edge, bool plus) const {
    if (edge == Edge::start) return plus ? startPlus_ : startMinus_;
    return plus ? endPlus_ : endMinus_;
}

NormalizedPoint ZoomSegmentEditor::shownAnchor() const {
    return segment_.anchorPoint.value_or(NormalizedPoint{0.5, 0.5});
}

void ZoomSegmentEditor::setSegment(const CameraSegment& segment, double recordingLength) {
    segment_ = segment;
    recordingLength_ = recordingLength;
    const bool isZoom = segment.mode == CameraMode::followFocus;
    mode_->setSelectedIndex(isZoom ? 0 : 1);
    focusControls_->setVisible(isZoom);
    overviewNote_->setVisible(!isZoom);
    if (!isZoom) return;

    zoom_->setValue(segment.targetZoom, ui::Formatting::format("%.2f×", segment.targetZoom));
    framing_->setSelectedIndex(segment.lockAnchorPoint ? 1 : 0);
    positions_->setVisible(segment.lockAnchorPoint);
    const NormalizedPoint anchor = shownAnchor();
    horizontal_->setValue(anchor.x, percent(anchor.x));
    vertical_->setValue(anchor.y, percent(anchor.y));
    startTime_->setText(ui::Formatting::format("%.1fs", segment.startTime));
    endTime_->setText(ui::Formatting::format("%.1fs", segment.endTime));
    lasts_->setText(AppL10n::format(
        "Lasts %@ s of %@ s", {ui::Formatting::format("%.1f", segment.endTime - segment.startTime),
                               ui::Formatting::format("%.1f", recordingLength)}));
}

void ZoomSegmentEditor::setAnchor(NormalizedPoint point) {
    appState_.setSelectedCameraSegmentID(segment_.id);
    appState_.setCameraSegmentAnchor(segment_.id, point, true);
}

void ZoomSegmentEditor::fixFraming() {
    const double t = preview_.currentSourceTime();
    NormalizedPoint p = preview_.liveCameraState().viewportCenter;
    if (!(t >= segment_.startTime && t <= segment_.endTime)) {
        // The live picture belongs to another moment; freeze the framing the segment itself
        // shows at the nearest of its own moments instead.
        const double inside = std::clamp(std::isfinite(t) ? t : segment_.startTime,
                                         segment_.startTime, segment_.endTime);
        const auto& evaluator = appState_.activeMotionEvaluator();
        if (evaluator) {
            p = evaluator->frameState(inside).viewportCenter;
        } else if (segment_.anchorPoint) {
            p = *segment_.anchorPoint;
        }
    }
    setAnchor(p);
}

void ZoomSegmentEditor::step(Edge edge, double delta) {
    const auto& summary = appState_.activeProject();
    if (!summary) return;
    const ClipvaneProject& project = summary->project;
    const double duration = project.recording.durationSeconds;
    std::vector<CameraSegment> segments;
    if (edge == Edge::start) {
        segments = CameraTimelineEditor::resizeSegmentStart(segment_.id, project.cameraSegments,
                                                            segment_.startTime + delta, duration);
    } else {
        segments = CameraTimelineEditor::resizeSegmentEnd(segment_.id, project.cameraSegments,
                                                          segment_.endTime + delta, duration);
    }
    appState_.setCameraSegments(segments, true);
}

}  // namespace clipvane
