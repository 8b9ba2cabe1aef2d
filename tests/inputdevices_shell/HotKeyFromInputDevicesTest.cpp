#include "Clipvane/AppState/AppState.hpp"
#include "Clipvane/Shell/ClipvaneApp.hpp"
#include "Clipvane/Shell/GlobalHotKeyMonitor.hpp"
#include "Clipvane/Shell/PermissionsCardView.hpp"
#include "Clipvane/Shell/RecorderHUDController.hpp"
#include "ClipvaneModels/CoreL10n.hpp"
#include "Platform/Media/MediaTime.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/TempDir.hpp"
#include "support/inputdevice/FakeInputDevice.hpp"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Xlib last: its macros break the headers above.
#include "shell/ShellTestSupport.hpp"

using clipvane::AppState;
using clipvane::RecordingPhase;
using clipvane::shell::ClipvaneApp;
using clipvane::shell::GlobalHotKeyMonitor;
using clipvane::shell::HotKeyPressPairing;
using clipvane::shell::HotKeyPressSource;
using clipvane::shell::PermissionsCardView;
using clipvane::testing::EnvironmentOverride;
using clipvane::testing::FakeInputDevice;
using clipvane::testing::ForeignWindowFocused;
using clipvane::testing::keyFrame;
using clipvane::testing::TempDir;
using clipvane::testing::xdotool;

// Ctrl+Shift+2 through the program's own wiring in a Wayland session where the keyboards can be
// read: the keyboards are stand-ins, the X server's grab is the test display's. A Wayland
// program with the focus gives the X server nothing, so a press the devices alone report must
// act; an X11 window with the focus gives both ways the press, which must act once.
namespace {

constexpr std::uint64_t ms = 1'000'000;

std::uint64_t now() {
    return static_cast<std::uint64_t>(clipvane::platform::hostClockNanoseconds());
}

// The key `key` pressed with `held` down, its press stamped `pressAt` by the kernel.
std::vector<input_event> chordPressedAt(std::uint64_t pressAt, const std::vector<unsigned>& held,
                                        unsigned key) {
    std::vector<input_event> records;
    const auto add = [&](const std::vector<input_event>& frame) {
        records.insert(records.end(), frame.begin(), frame.end());
    };
    std::uint64_t at = pressAt - held.size() * ms;
    for (const unsigned modifier : held) {
        add(keyFrame(at, modifier, 1));
        at += ms;
    }
    add(keyFrame(pressAt, key, 1));
    add(keyFrame(pressAt + 60 * ms, key, 0));
    for (const unsigned modifier : held) add(keyFrame(pressAt + 70 * ms, modifier, 0));
    return records;
}

std::vector<input_event> hotKeyPressedAt(std::uint64_t pressAt) {
    return chordPressedAt(pressAt, {KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_2);
}

QWidget* cardContent(AppState& appState, std::function<void()>, QWidget* parent) {
    return new PermissionsCardView(appState, parent);
}

// The program as it starts in a Wayland session (without a portal: nothing here is recorded),
// in a home of its own, with one keyboard in the folder it reads devices from.
class HotKeyFromInputDevicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        keyboard =
            std::make_unique<FakeInputDevice>(devices / "event0", FakeInputDevice::keyboard());
        app = std::make_unique<ClipvaneApp>(cardContent);
        QObject::connect(&app->appState(), &AppState::recordingPhaseChanged, [this] {
            if (app->appState().recordingPhase().isCountdown()) ++countdowns;
        });
        app->start();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->studioWindow(), 10000));
        // The keyboard is read once the reading holds it open (the permission probes open and
        // close it too, and a write with no reader would be lost).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return monitor().inputDevicesOpen() ==
                       std::vector<std::string>{keyboard->path().string()};
            },
            20000));
        ASSERT_TRUE(keyboard->waitForReader(std::chrono::seconds(10)));
    }
    void TearDown() override {
        if (app && app->appState().recordingPhase().isCountdown()) {
            app->appState().cancelCountdown();
        }
        app.reset();
    }

    GlobalHotKeyMonitor& monitor() const { return app->hotKeyMonitor(); }
    bool waitForReports(HotKeyPressSource source, int count) const {
        return QTest::qWaitFor([&] { return monitor().reportCount(source) >= count; }, 20000);
    }
    // Another program's X11 window has the keyboard: asked for again until the window manager
    // has mapped it (a window not yet shown cannot take the focus).
    static bool focusOn(ForeignWindowFocused& foreign) {
        return QTest::qWaitFor(
            [&] {
                foreign.window.focus();
                return clipvane::testing::inputFocus() == foreign.window.id();
            },
            10000);
    }
    // Presses still on their way have time to arrive and be wrongly acted on.
    static void settle() { QTest::qWait(400); }

    TempDir home;
    EnvironmentOverride homeVariable{"HOME", home.path().string()};
    EnvironmentOverride session{"WAYLAND_DISPLAY", std::string("wayland-clipvane-test-none")};
    TempDir devices;
    EnvironmentOverride deviceFolder{"CLIPVANE_INPUT_DEVICES", devices.path().string()};
    EnvironmentOverride layout{"XKB_DEFAULT_LAYOUT", std::string("us")};
    EnvironmentOverride variant{"XKB_DEFAULT_VARIANT", std::nullopt};
    std::unique_ptr<FakeInputDevice> keyboard;
    std::unique_ptr<ClipvaneApp> app;
    int countdowns = 0;
};

// A Wayland program has the focus: only the devices see the press, and each press toggles once:
// the first shows the bar and starts the countdown, the second cancels it.
TEST_F(HotKeyFromInputDevicesTest, APressTheDevicesAloneSeeTogglesOnce) {
    EXPECT_TRUE(app->appState().permissions().inputDevices);
    EXPECT_TRUE(monitor().readsInputDevices());
    ASSERT_FALSE(app->hudController() && app->hudController()->isShown());

    keyboard->write(hotKeyPressedAt(now()));
    ASSERT_TRUE(waitForReports(HotKeyPressSource::inputDevices, 1));
    EXPECT_EQ(monitor().pressesActedOn(), 1);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app->appState().recordingPhase().isCountdown(); }, 10000));
    EXPECT_TRUE(app->hudController()->isShown());
    settle();
    EXPECT_EQ(monitor().pressesActedOn(), 1);
    EXPECT_EQ(countdowns, 1);

    keyboard->write(hotKeyPressedAt(now()));
    ASSERT_TRUE(waitForReports(HotKeyPressSource::inputDevices, 2));
    EXPECT_EQ(monitor().pressesActedOn(), 2);
    EXPECT_EQ(monitor().reportCount(HotKeyPressSource::xServer), 0);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !app->appState().recordingPhase().isCountdown(); }, 10000));
}

// An X11 window has the focus: the X server's grab and the devices both report the press, and it
// toggles once, whichever report comes first.
TEST_F(HotKeyFromInputDevicesTest, APressBothTheXServerAndTheDevicesSeeTogglesOnce) {
    ForeignWindowFocused foreign;
    ASSERT_TRUE(focusOn(foreign));
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor().isGrabbed(); }, 10000));

    // The X server's report first: the kernel's time of the same press lies a little before it.
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    ASSERT_TRUE(waitForReports(HotKeyPressSource::xServer, 1));
    const std::uint64_t seenByX = *monitor().latestReportTime(HotKeyPressSource::xServer);
    keyboard->write(hotKeyPressedAt(seenByX - 20 * ms));
    ASSERT_TRUE(waitForReports(HotKeyPressSource::inputDevices, 1));
    settle();
    EXPECT_EQ(monitor().pressesActedOn(), 1);
    EXPECT_EQ(countdowns, 1);
    EXPECT_TRUE(app->appState().recordingPhase().isCountdown() ||
                app->appState().lastErrorMessage().has_value())
        << "the countdown was cancelled by the same press";

    // The devices' report first. Whether the X server's comes within the window of it is the
    // machine's doing here (xdotool starts after the write); one that does is the same press.
    const std::uint64_t pressed = now();
    keyboard->write(hotKeyPressedAt(pressed));
    ASSERT_TRUE(waitForReports(HotKeyPressSource::inputDevices, 2));
    ASSERT_EQ(monitor().pressesActedOn(), 2);
    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
    ASSERT_TRUE(waitForReports(HotKeyPressSource::xServer, 2));
    settle();
    const std::uint64_t x = *monitor().latestReportTime(HotKeyPressSource::xServer);
    const std::uint64_t apart = x > pressed ? x - pressed : pressed - x;
    const bool twins = apart <= HotKeyPressPairing::windowNs;
    EXPECT_EQ(monitor().pressesActedOn(), twins ? 2 : 3) << apart / ms << " ms apart";
}

// Where the grab is not the app's, the combination reaches the Studio's window as its File menu's
// shortcut: the devices see the same press, and it toggles once. Chosen from the menu, the item
// toggles on its own.
TEST_F(HotKeyFromInputDevicesTest, TheMenusShortcutAndTheDevicesSeeingOnePressToggleOnce) {
    QWidget* studio = app->studioWindow();
    studio->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(studio, 10000));
    QTest::keyClick(studio, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitForReports(HotKeyPressSource::xServer, 1));
    const std::uint64_t seenByWindow = *monitor().latestReportTime(HotKeyPressSource::xServer);
    keyboard->write(hotKeyPressedAt(seenByWindow - 20 * ms));
    ASSERT_TRUE(waitForReports(HotKeyPressSource::inputDevices, 1));
    settle();
    EXPECT_EQ(monitor().pressesActedOn(), 1);
    EXPECT_EQ(countdowns, 1);
    ASSERT_TRUE(app->appState().recordingPhase().isCountdown())
        << "the countdown was cancelled by the same press";

    QAction* startStop = nullptr;
    for (QAction* action : app->studioWindow()->menuBar()->actions().front()->menu()->actions()) {
        if (action->text() == "Start / Stop Recording") startStop = action;
    }
    ASSERT_NE(startStop, nullptr);
    startStop->trigger();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !app->appState().recordingPhase().isCountdown(); }, 10000));
    EXPECT_EQ(monitor().pressesActedOn(), 1);
}

// Other chords, from the devices or through the X server, do nothing; the hot key pressed after
// them on the same keyboard acts once, so everything before it was read.
TEST_F(HotKeyFromInputDevicesTest, OtherChordsDoNothing) {
    ForeignWindowFocused foreign;
    ASSERT_TRUE(focusOn(foreign));
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor().isGrabbed(); }, 10000));
    for (const char* other : {"ctrl+alt+shift+2", "shift+2", "ctrl+2", "ctrl+shift+3"}) {
        ASSERT_EQ(xdotool({"key", other}), 0);
    }
    const std::uint64_t t = now();
    std::vector<input_event> records;
    const auto add = [&](const std::vector<input_event>& chord) {
        records.insert(records.end(), chord.begin(), chord.end());
    };
    add(chordPressedAt(t + 10 * ms, {KEY_LEFTCTRL}, KEY_2));
    add(chordPressedAt(t + 100 * ms, {KEY_LEFTSHIFT}, KEY_2));
    add(chordPressedAt(t + 200 * ms, {KEY_LEFTCTRL, KEY_LEFTALT, KEY_LEFTSHIFT}, KEY_2));
    add(chordPressedAt(t + 300 * ms, {KEY_LEFTMETA, KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_2));
    add(chordPressedAt(t + 400 * ms, {KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_3));
    add(chordPressedAt(t + 500 * ms, {KEY_LEFTCTRL, KEY_LEFTSHIFT}, KEY_KP2));
    add(hotKeyPressedAt(t + 600 * ms));
    keyboard->write(records);
    ASSERT_TRUE(waitForReports(HotKeyPressSource::inputDevices, 1));
    settle();
    EXPECT_EQ(monitor().reportCount(HotKeyPressSource::inputDevices), 1);
    EXPECT_EQ(*monitor().latestReportTime(HotKeyPressSource::inputDevices),
              (t + 600 * ms) / 1000 * 1000);
    EXPECT_EQ(monitor().reportCount(HotKeyPressSource::xServer), 0);
    EXPECT_EQ(monitor().pressesActedOn(), 1);
    EXPECT_EQ(countdowns, 1);
}

// The card's device row says what the access does for the hot key, in English and German.
TEST_F(HotKeyFromInputDevicesTest, TheCardSaysTheHotKeyWorksInEveryProgram) {
    const auto rowOf = [](PermissionsCardView& card) {
        return card.findChild<QWidget*>("permissions.inputDevices");
    };
    const auto hotKeyText = [](PermissionsCardView& card) {
        auto* label = card.findChild<QLabel*>("permissions.inputDevices.hotKey");
        return label != nullptr && label->isVisible() ? label->text() : QString();
    };
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        clipvane::CoreL10n::LanguageOverrideScope scope{std::string(language)};
        PermissionsCardView card(app->appState());
        card.resize(620, card.sizeHint().height());
        card.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&card, 5000));
        QTest::qWait(200);
        QWidget* row = rowOf(card);
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->isVisible());
        const QString said = hotKeyText(card);
        if (std::string(language) == "en") {
            EXPECT_EQ(said,
                      "This access also makes Ctrl+Shift+2 start and stop recordings in every "
                      "program, Wayland ones included. For that, Clipvane watches the keyboards "
                      "for this one shortcut while it runs, and keeps nothing of the other keys.");
        } else {
            EXPECT_TRUE(said.startsWith("Dieser Zugriff lässt Strg+Shift+2")) << said.toStdString();
        }
        const QImage shot = clipvane::testing::saveScreenshot(
            QString("permissions-card-input-devices-%1").arg(language), &card);
        // The shot starts at the window's frame (its title bar).
        const QPoint frame = card.geometry().topLeft() - card.frameGeometry().topLeft();
        const QRect inCard(row->mapTo(&card, QPoint(0, 0)) + frame, row->size());
        shot.copy(inCard.adjusted(-8, -8, 8, 8))
            .save(clipvane::testing::artifactPath(
                QString("permissions-card-input-devices-row-%1").arg(language)));
    }
}

// Where the keyboards are read for the hot key: only in a Wayland session (an X server sees every
// program's keys anyway) and only where there are keyboards this user may read; the card says
// what works without them.
struct SessionCase {
    const char* name;
    bool wayland;
    bool keyboards;
    bool read;
};

void PrintTo(const SessionCase& c, std::ostream* out) {
    *out << c.name;
}

class HotKeyDeviceSessionTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(HotKeyDeviceSessionTest, TheDevicesAreReadOnlyWhereTheyAddSomething) {
    const SessionCase& c = GetParam();
    TempDir home;
    EnvironmentOverride homeVariable{"HOME", home.path().string()};
    EnvironmentOverride waylandDisplay{
        "WAYLAND_DISPLAY",
        c.wayland ? std::optional<std::string>("wayland-clipvane-test-none") : std::nullopt};
    EnvironmentOverride sessionType{"XDG_SESSION_TYPE", std::nullopt};
    TempDir devices;
    EnvironmentOverride deviceFolder{"CLIPVANE_INPUT_DEVICES", devices.path().string()};
    std::optional<FakeInputDevice> keyboard;
    if (c.keyboards) keyboard.emplace(devices / "event0", FakeInputDevice::keyboard());

    ClipvaneApp app(cardContent);
    app.start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app.studioWindow(), 10000));
    app.appState().waitForWorkers();
    QCoreApplication::sendPostedEvents();
    QTest::qWait(300);
    EXPECT_EQ(app.hotKeyMonitor().readsInputDevices(), c.read);
    if (c.read) return;
    // The hot key is still the X server's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.hotKeyMonitor().isGrabbed(); }, 10000));
    if (!c.wayland) return;
    auto* card = app.studioWindow()->findChild<PermissionsCardView*>();
    ASSERT_NE(card, nullptr);
    auto* label = card->findChild<QLabel*>("permissions.inputDevices.hotKey");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(),
              "Without it, Ctrl+Shift+2 works only while an X11 window, such as Clipvane's own, "
              "has the focus.");
    QTest::qWait(200);
    clipvane::testing::saveScreenshot("permissions-card-no-input-devices", app.studioWindow());
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, HotKeyDeviceSessionTest,
    ::testing::Values(SessionCase{"WaylandWithKeyboards", true, true, true},
                      SessionCase{"WaylandWithoutKeyboards", true, false, false},
                      SessionCase{"X11WithKeyboards", false, true, false}),
    [](const ::testing::TestParamInfo<SessionCase>& param) { return param.param.name; });

}  // namespace
