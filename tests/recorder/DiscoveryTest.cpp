#include "RecorderEngine/CaptureSourceDiscovery.hpp"
#include "RecorderEngine/RecordingTypes.hpp"
#include "platform/X11TestWindows.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

using namespace clipvane;
using clipvane::testing::FakeWindowManagerProperties;
using clipvane::testing::TestWindow;
using clipvane::testing::TestWindowOptions;

namespace {

TestWindowOptions named(std::string title, std::string cls, std::optional<std::int32_t> pid) {
    TestWindowOptions options;
    options.title = std::move(title);
    options.instanceName = "clipvane-test";
    options.className = std::move(cls);
    options.pid = pid;
    return options;
}

const CaptureWindow* find(const DiscoveredCaptureSources& sources, std::uint32_t id) {
    for (const auto& window : sources.windows) {
        if (window.id == id) return &window;
    }
    return nullptr;
}

platform::ShareableWindow contentWindow(std::uint32_t id, std::string app, double x, double y,
                                        double width = 400, double height = 300) {
    platform::ShareableWindow window;
    window.id = id;
    window.title = "  Title " + std::to_string(id) + "\n";
    window.owningApplication = platform::ShareableApplication{app, app, 100};
    window.frame = {x, y, width, height};
    window.isOnScreen = true;
    return window;
}

}  // namespace

TEST(Discovery, TheTestDisplayIsTheMainDisplay) {
    const auto sources = CaptureSourceDiscovery::discover(std::nullopt);
    ASSERT_FALSE(sources.displays.empty());
    const CaptureDisplay& main = sources.displays.front();
    EXPECT_TRUE(main.isMain);
    EXPECT_FALSE(main.name.empty());
    EXPECT_EQ(main.widthPoints, 1920);
    EXPECT_EQ(main.heightPoints, 1080);
    EXPECT_EQ(main.frame, (ScreenRect{0, 0, 1920, 1080}));
    EXPECT_EQ(main.scaleFactor, 1.0);
    EXPECT_EQ(main.pixelSizeLabel(), "1920×1080");
}

TEST(Discovery, WindowsWithoutAWindowManagerAreTheTopLevelsWithWmState) {
    const auto pid = static_cast<std::int32_t>(getpid());
    TestWindow editor(named("  Notes.txt \n", "Zed", pid));
    TestWindow lower(named("b", "alpha", pid));
    TestWindowOptions untitled = named("", "alpha", pid);
    untitled.title.reset();
    TestWindow noTitle(untitled);
    TestWindowOptions unmanaged = named("unmanaged", "Zed", pid);
    unmanaged.setWmState = false;
    TestWindow noState(unmanaged);
    TestWindowOptions small = named("small", "Zed", pid);
    small.width = 159;
    TestWindow tooNarrow(small);
    TestWindowOptions dock = named("panel", "Zed", pid);
    dock.windowType = "_NET_WM_WINDOW_TYPE_DOCK";
    TestWindow panel(dock);
    TestWindow excluded(named("own", "Clipvane", pid));
    TestWindow blankApp(named("blank", "   ", std::nullopt));

    const auto sources = CaptureSourceDiscovery::discover(std::string("Clipvane"));
    const CaptureWindow* found = find(sources, static_cast<std::uint32_t>(editor.id()));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->title, "Notes.txt");
    EXPECT_EQ(found->appName, "Zed");
    EXPECT_EQ(found->ownerPID, pid);
    EXPECT_EQ(found->frame, (ScreenRect{100, 100, 400, 300}));
    EXPECT_EQ(found->displayID, sources.displays.front().id);
    EXPECT_EQ(found->displayTitle(), "Zed — Notes.txt");
    const CaptureWindow* untitledFound = find(sources, static_cast<std::uint32_t>(noTitle.id()));
    ASSERT_NE(untitledFound, nullptr);
    EXPECT_EQ(untitledFound->displayTitle(), "alpha");

    for (const TestWindow* left : {&noState, &tooNarrow, &panel, &excluded, &blankApp}) {
        EXPECT_EQ(find(sources, static_cast<std::uint32_t>(left->id())), nullptr);
    }
    // By app name in plain text order (upper case first), then by title.
    ASSERT_EQ(sources.windows.size(), 3u);
    EXPECT_EQ(sources.windows[0].appName, "Zed");
    EXPECT_EQ(sources.windows[1].title, "");
    EXPECT_EQ(sources.windows[2].title, "b");
}

TEST(Discovery, WindowsComeFromTheWindowManagersClientList) {
    TestWindow listed(named("listed", "Listed", 4242));
    TestWindowOptions unlisted = named("unlisted", "Unlisted", 4243);
    TestWindow notListed(unlisted);
    FakeWindowManagerProperties manager;
    manager.setClientList({listed.id()});
    const auto sources = CaptureSourceDiscovery::discover(std::nullopt);
    ASSERT_EQ(sources.windows.size(), 1u);
    EXPECT_EQ(sources.windows[0].appName, "Listed");
    EXPECT_EQ(sources.windows[0].ownerPID, 4242);
}

TEST(Discovery, UnmappedWindowsAreNotOffered) {
    TestWindow window(named("hidden", "Hidden", 1));
    window.unmap();
    EXPECT_EQ(find(CaptureSourceDiscovery::discover(std::nullopt),
                   static_cast<std::uint32_t>(window.id())),
              nullptr);
}

TEST(Discovery, TheRulesOverAListing) {
    platform::ShareableContent content;
    content.displays = {
        {11, "B", {0, 0, 1000, 800}, true, 1.0},
        {12, "", {1000, 0, 1000, 800}, false, 1.0},
        {13, "A", {2000, 0, 1000, 800}, false, 1.0},
    };
    content.windows = {
        contentWindow(1, "Zed", 800, 300),     // centre (1000, 450): the left edge of 12
        contentWindow(2, "alpha", 2800, 300),  // centre (3000, 450): on no display
        contentWindow(3, "com.apple.dock", 0, 0),   contentWindow(4, "Tiny", 0, 0, 160, 100),
        contentWindow(5, "Tiny", 0, 0, 159.5, 400), contentWindow(6, "Tiny", 0, 0, 400, 99),
    };
    content.windows[3].title = "   ";
    const auto sources = CaptureSourceDiscovery::sourcesFrom(content, {}, std::nullopt);

    std::vector<std::string> names;
    for (const auto& display : sources.displays) names.push_back(display.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "A", "Display 12"}));

    std::vector<std::uint32_t> ids;
    for (const auto& window : sources.windows) ids.push_back(window.id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{4, 1, 2}));
    EXPECT_EQ(sources.windows[0].title, "");
    EXPECT_EQ(sources.windows[1].displayID, 12u);
    EXPECT_EQ(sources.windows[2].displayID, 11u);  // the first display of the sorted list
    EXPECT_TRUE(sources.microphones.empty());
}

// XWayland's own monitor names would title every recording "XWAYLAND0"; such a monitor is named
// as one without a name, and a real output name that merely starts alike is kept.
TEST(Discovery, XWaylandMonitorNamesAreNotShown) {
    platform::ShareableContent content;
    content.displays = {
        {21, "XWAYLAND0", {0, 0, 1920, 1080}, true, 1.0},
        {22, "XWAYLAND1", {1920, 0, 1920, 1080}, false, 1.0},
        {23, "XWAYLANDish", {3840, 0, 1920, 1080}, false, 1.0},
    };
    const auto sources = CaptureSourceDiscovery::sourcesFrom(content, {}, std::nullopt);
    std::vector<std::string> names;
    for (const auto& display : sources.displays) names.push_back(display.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Main display", "Display 22", "XWAYLANDish"}));
    const auto selection = CaptureSourceSelection::display(sources.displays.front());
    EXPECT_EQ(selection.title(), "Main display");
}

TEST(Discovery, MicrophonesAreTheNullSourceAsDefault) {
    const auto microphones = CaptureSourceDiscovery::discoverMicrophones();
    const char* testSource = std::getenv("CLIPVANE_TEST_SOURCE");
    ASSERT_NE(testSource, nullptr);
    ASSERT_FALSE(microphones.empty());
    EXPECT_EQ(microphones.front().id, testSource);
    EXPECT_TRUE(microphones.front().isDefault);
    for (const auto& microphone : microphones) {
        EXPECT_EQ(microphone.id.find(".monitor"), std::string::npos);  // no sink monitors
    }
}

TEST(Discovery, MicrophonesDefaultFirstThenByName) {
    platform::PulseSourceList list;
    list.serverAnswered = true;
    list.sources = {{"c", "Zebra"}, {"a", "USB"}, {"b", "Built-in"}};
    list.defaultSourceName = "a";
    auto microphones = CaptureSourceDiscovery::microphonesFrom(list);
    ASSERT_EQ(microphones.size(), 3u);
    EXPECT_EQ(microphones[0].name, "USB");
    EXPECT_EQ(microphones[1].name, "Built-in");
    list.defaultSourceName.clear();
    microphones = CaptureSourceDiscovery::microphonesFrom(list);
    EXPECT_EQ(microphones[0].name, "Built-in");
    EXPECT_FALSE(microphones[0].isDefault);
}

TEST(Discovery, OutputPixelSizes) {
    using CaptureGeometryHelper::outputPixelSize;
    EXPECT_EQ(outputPixelSize(1512, 982, 2, 3840, 2160), (PixelSize{3024, 1964}));
    EXPECT_EQ(outputPixelSize(3008, 1692, 2, 3840, 2160), (PixelSize{3840, 2160}));
    EXPECT_EQ(outputPixelSize(101, 57, 1, 3840, 2160), (PixelSize{100, 56}));
    EXPECT_EQ(outputPixelSize(1, 1, 2, 3840, 2160), (PixelSize{2, 2}));
    EXPECT_EQ(outputPixelSize(0, 0, 1, 3840, 2160), (PixelSize{2, 2}));
    EXPECT_EQ(outputPixelSize(1921, 1081, 0.5, 3840, 2160), (PixelSize{1920, 1080}));
}

TEST(Discovery, DisplayLocalRegionRectangles) {
    using CaptureGeometryHelper::displayLocalRect;
    const ScreenRect display{1920, 0, 1920, 1080};
    EXPECT_EQ(displayLocalRect({2000, 100, 300, 200}, display), (ScreenRect{80, 100, 300, 200}));
    EXPECT_EQ(displayLocalRect({1800, -50, 300, 200}, display), (ScreenRect{0, 0, 300, 200}));
    EXPECT_EQ(displayLocalRect({3700, 0, 300, 0}, display), (ScreenRect{1780, 0, 140, 2}));
    EXPECT_EQ(displayLocalRect({5000, 0, 300, 200}, display), (ScreenRect{3080, 0, 2, 200}));
}
