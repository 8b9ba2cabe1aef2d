// The Studio's edit-to-picture time: with a 10-minute recording open and the preview paused,
// the time from a margin step (which rebakes the motion) and from a theme colour step (which
// does not) to the preview's next painted frame, through the real workspace. Runs on the
// display named by DISPLAY (else offscreen). Prints one JSON object on its last line. The quick
// mode (CLIPVANE_BENCH_QUICK=1) takes a recording of ten seconds and a few edits of each kind.

#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Editor/CompositedPreviewController.hpp"
#include "Clipvane/Editor/PreviewView.hpp"
#include "Clipvane/Studio/StudioWorkspaceView.hpp"
#include "Clipvane/Ui/Palette.hpp"
#include "bench/Quick.hpp"
#include "bench/ScreenWork.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace clipvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const double duration = bench::sized(600.0, 10.0);
const int editsPerKind = bench::sized(60, 4);

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

// Milliseconds from `edit` to the next frame the preview view paints.
double timeToFrame(PreviewView& view, const std::function<void()>& edit) {
    QEventLoop loop;
    bool painted = false;
    const auto connection = QObject::connect(&view, &PreviewView::framePainted, &loop, [&] {
        painted = true;
        loop.quit();
    });
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    const auto start = Clock::now();
    edit();
    if (!painted) loop.exec();
    const auto end = Clock::now();
    QObject::disconnect(connection);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ui::Palette::applyDarkScheme(app);
    QTemporaryDir folder;
    const ProjectStore store(fs::path(folder.path().toStdString()) / "Library");
    store.ensureRootDirectory();
    const auto bundle = store.createProjectBundle("Ten minutes", std::chrono::system_clock::now());
    ClipvaneProject project;
    project.id = QUuid::createUuid();
    project.title = "Ten minutes";
    project.recording.durationSeconds = duration;
    project.recording.videoSize = {1280, 720};
    project.recording.nominalFPS = 10;
    project.recording.videoFrameCount = static_cast<std::int64_t>(duration * 10);
    store.saveProject(project, bundle);
    store.saveEventTrack(bench::screenWork(duration, 11, false), bundle);
    // Ten minutes of picture at a low rate, so the preview has a real frame to compose.
    QProcess::execute(
        "ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=10", "-t",
                   QString::number(duration), "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset",
                   "ultrafast", QString::fromStdString((bundle / "raw_screen.mov").string())});

    AppState state{ProjectStore(store)};
    state.reloadProjects();
    // The app state opened the newest project itself; the reading runs on a worker.
    while (state.isOpeningProject())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QMainWindow window;
    auto* workspace = new StudioWorkspaceView(state, &window);
    window.setCentralWidget(workspace);
    window.resize(1180, 760);
    window.show();
    auto& preview = workspace->previewController();
    for (int i = 0; i < 200 && !preview.hasPlayer(); ++i) {
        QEventLoop wait;
        QTimer::singleShot(50, &wait, &QEventLoop::quit);
        wait.exec();
    }
    auto* view = workspace->findChild<PreviewView*>();
    if (!view) return 1;
    // Let the first frames settle.
    timeToFrame(*view, [&] { preview.requestRedraw(); });

    std::vector<double> rebake;
    std::vector<double> plain;
    for (int i = 0; i < editsPerKind; ++i) {
        const double margin = 0.04 + 0.001 * (i % 40);
        rebake.push_back(timeToFrame(*view, [&] { state.setPaddingFraction(margin, true); }));
        const BackgroundTheme& theme =
            BackgroundTheme::presets()[static_cast<std::size_t>(i) %
                                       BackgroundTheme::presets().size()];
        plain.push_back(timeToFrame(*view, [&] { state.applyThemePreset(theme, true); }));
    }
    state.flushPendingSave();

    const nlohmann::json figures = {
        {"hasPlayer", preview.hasPlayer()},
        {"rebakingEditMedianMs", percentile(rebake, 0.5)},
        {"rebakingEditP95Ms", percentile(rebake, 0.95)},
        {"plainEditMedianMs", percentile(plain, 0.5)},
        {"plainEditP95Ms", percentile(plain, 0.95)},
        {"goalRebakingMs", 33},
        {"goalPlainMs", 16},
    };
    std::printf("%s\n", figures.dump().c_str());
    return 0;
}
