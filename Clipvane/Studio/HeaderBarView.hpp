#pragma once

#include "ClipvaneModels/Presets.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QMouseEvent;

namespace clipvane {

class AppState;
namespace ui {
class Button;
class ElidedLabel;
}  // namespace ui
class GuideMenuButton;

// The row above the preview: the project's title and canvas, the platform guide menu (vertical
// canvases only) and the Export button.
//
// The row has to hold in the narrowest editor column in every language, where a translated
// guide label and Export button can take most of it. The title block keeps at least the width
// its stats need, and the row gives up room elsewhere step by step, each step taken only when
// the measured texts no longer fit (see `ladder`). The step depends on the width and on the
// texts of the canvas, the guide labels and Export, never on the title, so moving between
// recordings of one canvas never rearranges the row; a long title elides instead.
class HeaderBarView : public QWidget {
    Q_OBJECT
  public:
    explicit HeaderBarView(AppState& appState, QWidget* parent = nullptr);

    QString titleText() const;
    // The stats as one line, however they are broken on screen.
    QString statsText() const;
    // Why the recording is smaller than its source, under the stats; empty when it is not.
    QString sizeNoticeText() const;
    bool showsGuideMenu() const;
    GuideMenuButton* guideMenuButton() const { return guide_; }
    // The guide menu as it would open now (built afresh).
    QMenu* buildGuideMenu(QWidget* parent) const;

    enum class StatsLines {
        one,
        // The canvas on one line and its size on the next, at " · ".
        atSeparator,
        // Two lines of the least width, broken between words.
        balanced,
    };
    // How the row fits its width.
    struct Fit {
        StatsLines stats = StatsLines::one;
        bool compactGuide = false;
        bool compactExport = false;
        bool operator==(const Fit&) const = default;
    };
    // From the roomiest to the most compact; the row takes the first that fits. The chip gives
    // up its label before the stats give up their clean break, and Export, the one action of
    // the row, gives up its label last.
    static constexpr Fit ladder[] = {
        {StatsLines::one, false, false},        {StatsLines::atSeparator, false, false},
        {StatsLines::atSeparator, true, false}, {StatsLines::balanced, true, false},
        {StatsLines::atSeparator, true, true},  {StatsLines::balanced, true, true},
    };
    Fit fit() const { return fit_; }
    // The fit the row takes at `width` (the last of the ladder when none fits; the stats then
    // wrap between words onto more lines).
    Fit fitAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    // The Export button was clicked.
    void exportClicked();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Placement {
        Fit fit;
        QRect title;
        QRect stats;
        QRect notice;
        QRect guide;
        QRect exportButton;
        int height = 0;
    };
    void sync();
    // Breaks the stats each way and measures them, after they change.
    void measureStats();
    // The width the row needs in `fit`.
    int neededWidth(const Fit& fit) const;
    Placement place(int width) const;
    // Applies the placement for the current width.
    void arrange();

    AppState& appState_;
    Fit fit_;
    QSize exportFull_;
    QSize exportCompact_;
    QSize guideFull_;
    QSize guideCompact_;
    QString statsText_;
    bool guideShown_ = false;
    // Per StatsLines: the text shown and the width it needs.
    QString statsShown_[3];
    int statsWidth_[3] = {};
    ui::ElidedLabel* title_ = nullptr;
    QLabel* stats_ = nullptr;
    QLabel* notice_ = nullptr;
    GuideMenuButton* guide_ = nullptr;
    ui::Button* export_ = nullptr;
};

// The capsule that opens the guide menu. Compact, it shows only its icon and says its label in
// its tooltip (and, as always, in its accessible name).
class GuideMenuButton : public QWidget {
  public:
    GuideMenuButton(QWidget* parent, std::function<QMenu*(QWidget*)> makeMenu);
    void setPreset(SafeAreaOverlayPreset preset);
    QString labelText() const;
    void setCompact(bool compact);
    bool isCompact() const { return compact_; }
    // Its size with the widest label any preset gives it, so the header can decide once for
    // every choice made in the menu.
    QSize widestSize(bool compact) const;
    QSize sizeFor(bool compact) const;
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void updateToolTip();

    std::function<QMenu*(QWidget*)> makeMenu_;
    SafeAreaOverlayPreset preset_ = SafeAreaOverlayPreset::none;
    bool compact_ = false;
};

}  // namespace clipvane
