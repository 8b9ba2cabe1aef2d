#pragma once

#include "ClipvaneModels/CameraSegment.hpp"

#include <QObject>

#include <functional>
#include <optional>

namespace clipvane {

class AppState;
class CompositedPreviewController;

// Hands the zoom segment under the preview's playhead (whether or not it is selected) to its
// content. It follows the playhead's source time and the open project; the content is called
// again only when the segment it would be given differs from the last one.
class ActiveSegmentReader : public QObject {
    Q_OBJECT
  public:
    using Content = std::function<void(const std::optional<CameraSegment>&)>;

    ActiveSegmentReader(AppState& appState, CompositedPreviewController& preview, Content content,
                        QObject* parent = nullptr);

    // The segment at the playhead now.
    std::optional<CameraSegment> segment() const;
    // Calls the content with the segment at the playhead now, changed or not.
    void refresh();

  private:
    void evaluate();

    AppState& appState_;
    CompositedPreviewController& preview_;
    Content content_;
    std::optional<std::optional<CameraSegment>> last_;
};

}  // namespace clipvane
