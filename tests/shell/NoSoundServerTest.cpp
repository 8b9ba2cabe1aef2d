#include "RunningProgram.hpp"
#include "support/SilentSoundServer.hpp"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

// Xlib last: its macros break the headers above.
#include "ShellTestSupport.hpp"

using clipvane::testing::artifactPath;
using clipvane::testing::CompositingManager;
using clipvane::testing::ForeignWindowFocused;
using clipvane::testing::RunningProgram;
using clipvane::testing::SilentSoundServer;
using clipvane::testing::xdotool;

namespace {

// What the program finds where it looks for the sound server.
enum class SoundServer {
    missingSocket,   // PULSE_SERVER names a socket that is not there
    noneConfigured,  // no PULSE_SERVER, and an empty runtime folder: nothing to connect to
    silent,          // a socket that takes the connection and never answers
};

struct Case {
    const char* name;
    SoundServer server;
    bool compositor;
    int tries;
};

void PrintTo(const Case& given, std::ostream* out) {
    *out << given.name;
}

// The program promises that a start ends within two seconds of "Starting…"; a loaded machine
// may run the program and this test late, which the slack covers. A start that hangs (on a
// silent server the sound library alone would wait half a minute) never gets there.
constexpr int startEndsWithinMs = 2000 + 8000;

const QString serverUnavailable = "The sound server is not available: ";
const QString stopAskedText = "Stopping as soon as the recording starts…";

// The real program, and what its recording bar shows through the control dump and on screen.
class ProgramOnScreen : protected RunningProgram {
  protected:
    // The text the dump gives for a named widget, when it is visible.
    std::optional<QString> textOf(const QString& name) const {
        const QString prefix = "text:" + name + " ";
        for (const QString& line : controls().split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(prefix)) return line.mid(prefix.size());
        }
        return std::nullopt;
    }

    // What is wrong with the bar's row as the screen shows it now; empty when it is drawn: its
    // label and controls in white on the card, not a black box with nothing in it. Keeps what
    // the screen showed around the bar under `shot`.
    QString rowFault(const QString& row, const QString& shot) const {
        const auto rect = control(row);
        if (!rect) return row + " is not shown";
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRect inside = *rect & screen.rect();
        if (!shot.isEmpty()) {
            screen.copy(rect->adjusted(-60, -40, 60, 40) & screen.rect()).save(artifactPath(shot));
        }
        int lit = 0;
        int black = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const QColor colour = screen.pixelColor(x, y);
                const int brightest = std::max({colour.red(), colour.green(), colour.blue()});
                if (brightest >= 200) ++lit;
                if (brightest < 4) ++black;
            }
        }
        const int all = std::max(1, inside.width() * inside.height());
        if (lit < 20)
            return QString("%1 has %2 white pixels: nothing is drawn in it").arg(row).arg(lit);
        if (black * 2 > all) {
            return QString("%1 of the %2 pixels of %3 are black").arg(black).arg(all).arg(row);
        }
        return {};
    }

    void expectDrawn(const QString& row, const QString& shot) {
        QString why;
        const bool drawn = QTest::qWaitFor(
            [&] {
                why = rowFault(row, {});
                return why.isEmpty();
            },
            3000);
        // What a person would see: always when it is wrong.
        if (!shot.isEmpty() || !drawn) {
            (void)rowFault(row, shot.isEmpty() ? "no-sound-server-undrawn-" + row : shot);
        }
        EXPECT_TRUE(drawn) << row.toStdString() << ": " << why.toStdString();
    }
};

class NoSoundServerTest : public ::testing::TestWithParam<Case>, protected ProgramOnScreen {
  protected:
    void SetUp() override {
        switch (GetParam().server) {
            case SoundServer::missingSocket:
                overrides["PULSE_SERVER"] =
                    "unix:" + QString::fromStdString((home / "no-such-socket").string());
                break;
            case SoundServer::noneConfigured:
                overrides["PULSE_SERVER"] = std::nullopt;
                break;
            case SoundServer::silent:
                silent.emplace(SilentSoundServer::Naming::othersOnly);
                overrides["PULSE_SERVER"] = QString::fromStdString(silent->address());
                break;
        }
        if (GetParam().compositor) {
            compositor.emplace();
            ASSERT_TRUE(compositor->running()) << "xcompmgr did not start";
        }
        ASSERT_TRUE(launch(30000));
    }
    void TearDown() override { stop(); }

    std::optional<SilentSoundServer> silent;
    std::optional<CompositingManager> compositor;
};

// Ctrl+Shift+2 without a sound server to record from, several times in a row: every start
// counts down, then ends back at idle within the program's promise, with the reason in the
// banner, no package left behind, and the bar drawn in every phase. On a silent server the
// start waits the capture's answer limit and no longer; a second Ctrl+Shift+2 while it starts
// is shown as a stop that waits for the start, and the start still ends with its reason.
TEST_P(NoSoundServerTest, EveryStartEndsAtIdleWithTheReasonAndTheBarDrawn) {
    const Case& given = GetParam();
    const QString name = QString::fromLatin1(given.name);
    const QString reason =
        given.server == SoundServer::silent ? serverUnavailable + "Timeout" : serverUnavailable;
    ForeignWindowFocused foreign;
    QTest::qWait(500);
    for (int attempt = 1; attempt <= given.tries; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        // Screenshots of the first try only: the later ones look the same when they pass.
        const QString shot = attempt == 1 ? QString("no-sound-server-%1").arg(name) : QString();
        const auto shotOf = [&](const char* phase) {
            return shot.isEmpty() ? QString() : shot + phase;
        };
        foreign.window.focus();
        ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
        ASSERT_TRUE(waitForControl("hud.row.countdown", 30000)) << controls().toStdString();
        expectDrawn("hud.row.countdown", shotOf("-countdown"));
        // The flow cleared the last try's reason before counting down.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !textOf("noticeMessage"); }, 5000));

        // "Starting…" follows the countdown; the dump shows it only when it lasts a moment,
        // which it does on a silent server.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !control("hud.row.countdown"); }, 10000));
        QElapsedTimer sinceStarting;
        sinceStarting.start();
        // How long the starting row was seen, and whether it was seen drawn; checked without
        // waiting, so that the start's end is seen when it comes.
        qint64 startingFirstSeen = -1;
        qint64 startingLastSeen = -1;
        bool startingDrawn = false;
        bool askedToStop = false;
        bool stopAskedShown = false;
        qint64 endedAfter = -1;
        const bool ended = QTest::qWaitFor(
            [&] {
                if (control("hud.row.starting")) {
                    startingLastSeen = sinceStarting.elapsed();
                    if (startingFirstSeen < 0) startingFirstSeen = startingLastSeen;
                    if (!startingDrawn && rowFault("hud.row.starting", {}).isEmpty()) {
                        startingDrawn = true;
                        if (!shot.isEmpty())
                            (void)rowFault("hud.row.starting", shotOf("-starting"));
                    }
                    if (!askedToStop && given.server == SoundServer::silent && attempt == 1) {
                        // Ctrl+Shift+2 again: not lost, and said so in the row.
                        askedToStop = true;
                        foreign.window.focus();
                        EXPECT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
                    }
                    if (askedToStop && textOf("hud.startingLabel") == stopAskedText &&
                        !stopAskedShown) {
                        stopAskedShown = true;
                        if (!shot.isEmpty()) {
                            (void)rowFault("hud.row.starting", shotOf("-starting-stop-asked"));
                        }
                    }
                }
                if (control("hud.row.idle") &&
                    textOf("noticeMessage").value_or("").startsWith(reason)) {
                    endedAfter = sinceStarting.elapsed();
                    return true;
                }
                return false;
            },
            startEndsWithinMs);
        ASSERT_TRUE(ended) << "still not idle with the reason after " << sinceStarting.elapsed()
                           << " ms\n"
                           << controls().toStdString();
        RecordProperty("startEndedAfterMs" + std::to_string(attempt), static_cast<int>(endedAfter));
        // A row that was up for a while and never drawn is what a person would see as a black
        // box; one that came and went within a moment may simply not have been caught.
        if (startingFirstSeen >= 0 && startingLastSeen - startingFirstSeen >= 1000) {
            EXPECT_TRUE(startingDrawn)
                << "the starting row was shown for " << startingLastSeen - startingFirstSeen
                << " ms and never drawn";
        }
        if (given.server == SoundServer::silent) {
            // The answer limit is waited for: the row was there to be seen and drawn.
            EXPECT_TRUE(startingDrawn);
            if (attempt == 1 && !stopAskedShown) {
                // On a loaded machine the press may reach the program only after the start
                // ended: then it starts the next countdown, which is no loss either. What must
                // not be is a press that changes nothing.
                const bool nextCountdown = waitForControl("hud.row.countdown", 5000);
                EXPECT_TRUE(nextCountdown) << "the second Ctrl+Shift+2 was lost";
                if (nextCountdown) {
                    foreign.window.focus();
                    ASSERT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
                    ASSERT_TRUE(waitForControl("hud.row.idle", 10000));
                }
            }
        }
        expectDrawn("hud.row.idle", shotOf("-idle"));
        if (const auto banner = control("noticeMessage"); banner && !shot.isEmpty()) {
            QGuiApplication::primaryScreen()
                ->grabWindow(0, banner->x() - 20, banner->y() - 12, banner->width() + 40,
                             banner->height() + 24)
                .save(artifactPath(shotOf("-banner")));
        }
        EXPECT_TRUE(packages().empty()) << "a failed start left its package behind";
    }
    // Still the program it was: alive, and its windows there.
    EXPECT_EQ(program.state(), QProcess::Running);
    EXPECT_TRUE(waitForControl("studio.window"));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, NoSoundServerTest,
    ::testing::Values(Case{"MissingSocket", SoundServer::missingSocket, false, 3},
                      Case{"MissingSocketComposited", SoundServer::missingSocket, true, 3},
                      Case{"NoneConfigured", SoundServer::noneConfigured, false, 3},
                      Case{"Silent", SoundServer::silent, false, 2},
                      Case{"SilentComposited", SoundServer::silent, true, 2}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// How long the sound library waits for the sound server's answer before it gives up.
constexpr qint64 soundServerAnswerLimitMs = 2000;

// Ctrl+Shift+2 pressed at once after the program started, on a sound server that takes the
// connection and never answers: no screen has been listed yet and the microphone's state is
// not known, so the start has checks that wait on the sound server.
class HungSoundServerTest : public ::testing::Test, protected ProgramOnScreen {
  protected:
    void SetUp() override {
        silent.emplace(SilentSoundServer::Naming::othersOnly);
        overrides["PULSE_SERVER"] = QString::fromStdString(silent->address());
        ASSERT_TRUE(launch(30000));
    }
    void TearDown() override { stop(); }

    struct Shown {
        QString row;          // the first of the rows waited for that the bar showed
        qint64 afterMs = -1;  // since the press, as the control dump showed it; -1: not shown
        // Connections the program made to the sound server since the press whose answer limit
        // had run out when the row showed.
        int abandoned = 0;
    };

    // Presses Ctrl+Shift+2 with another program in front and waits for the bar to show one of
    // `rows`.
    Shown press(const QStringList& rows) {
        foreign.window.focus();
        const int before = silent->connections();
        sincePress.start();
        EXPECT_EQ(xdotool({"key", "ctrl+shift+2"}), 0);
        Shown shown;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& row : rows) {
                    if (control(row)) {
                        shown.row = row;
                        shown.afterMs = sincePress.elapsed();
                        return true;
                    }
                }
                return false;
            },
            30000);
        shown.abandoned = silent->abandonedConnections(before);
        return shown;
    }

    // What the program guarantees of a press: the bar shows its answer before the sound server
    // could have been waited for, whatever it does. None of the connections made since the
    // press has run out its answer limit, and the row is there within that limit.
    void expectAtOnce(const Shown& shown, const std::string& what) {
        ASSERT_GE(shown.afterMs, 0) << what << " was not shown";
        EXPECT_EQ(shown.abandoned, 0) << what << " waited for the sound server's answer limit";
        EXPECT_LT(shown.afterMs, soundServerAnswerLimitMs) << what << " came late";
        RecordProperty(what + " ms", static_cast<int>(shown.afterMs));
    }

    std::optional<SilentSoundServer> silent;
    ForeignWindowFocused foreign;
    // Since the last press was sent: an instant before anything the press made the bar show.
    QElapsedTimer sincePress;
};

// Every press shows at once: the countdown, a cancel, the next countdown while the first
// press's checks still wait, and without a countdown the start. The checks run beside the
// countdown and are applied when it ends: the start begins after the whole countdown, never on
// an older press's answers, and ends at idle with the sound server's reason.
TEST_F(HungSoundServerTest, EveryPressShowsAtOnceAndTheChecksAreAppliedWhenTheCountdownEnds) {
    const QString reason = serverUnavailable + "Timeout";
    QTest::qWait(200);
    expectAtOnce(press({"hud.row.countdown"}), "countdown");
    expectDrawn("hud.row.countdown", "hung-sound-server-countdown");
    expectAtOnce(press({"hud.row.idle"}), "cancel");
    EXPECT_FALSE(textOf("noticeMessage"));

    // The first press's checks still wait; their answers come during this countdown.
    expectAtOnce(press({"hud.row.countdown"}), "next countdown");
    qint64 startingAfter = -1;
    qint64 waitingSince = -1;
    QString waitingText;
    QString waitingFault = "not looked at";
    const bool ended = QTest::qWaitFor(
        [&] {
            if (control("hud.row.checking")) {
                if (waitingSince < 0) waitingSince = sincePress.elapsed();
                if (waitingText.isEmpty()) waitingText = textOf("hud.checkingLabel").value_or("");
                // Once it has had the time to be drawn.
                if (!waitingFault.isEmpty() && sincePress.elapsed() - waitingSince >= 300) {
                    waitingFault = rowFault("hud.row.checking", "hung-sound-server-waiting");
                }
            }
            if (startingAfter < 0 && control("hud.row.starting")) {
                startingAfter = sincePress.elapsed();
            }
            return control("hud.row.idle") && textOf("noticeMessage").value_or("") == reason;
        },
        30000);
    ASSERT_TRUE(ended) << controls().toStdString();
    // The countdown, which began after the press, ran its three seconds first.
    EXPECT_GE(startingAfter, 3000) << "the start did not wait for the countdown";
    if (waitingSince >= 0) {
        // The checks outlasted the countdown: the bar said what the start waited for.
        EXPECT_GE(waitingSince, 3000);
        EXPECT_TRUE(waitingText == "Asking the sound server about the microphone…" ||
                    waitingText == "Looking for screens, windows and microphones…")
            << waitingText.toStdString();
        EXPECT_EQ(waitingFault, QString());
    }
    RecordProperty("waited after the countdown", waitingSince >= 0 ? "yes" : "no");

    // Without a countdown the press shows the start, or what it waits for, at once.
    ASSERT_TRUE(click("hud.countdown"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return textOf("hud.countdown") == "Now"; }, 10000));
    const Shown now = press({"hud.row.starting", "hud.row.checking"});
    expectAtOnce(now, "start without countdown");
    expectDrawn(now.row, "hung-sound-server-no-countdown");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return control("hud.row.idle") && textOf("noticeMessage").value_or("") == reason; },
        30000))
        << controls().toStdString();
    EXPECT_TRUE(packages().empty());
    EXPECT_EQ(program.state(), QProcess::Running);
}

}  // namespace
