#include "Platform/Wayland/ScreenCastPortal.hpp"
#include "Platform/Wayland/ScreenCastTokenStore.hpp"
#include "support/EnvironmentOverride.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace clipvane::platform;
using clipvane::testing::EnvironmentOverride;
using clipvane::testing::TempDir;

TEST(ScreenCastTokenStore, KeepsOneGrantForEachKindOfSourceInTheStateFolder) {
    TempDir state;
    EnvironmentOverride home("XDG_STATE_HOME", state.path().string());
    EXPECT_EQ(ScreenCastTokenStore::defaultLocation(),
              state.path() / "clipvane" / "screencast-tokens.json");

    ScreenCastTokenStore store;
    EXPECT_EQ(store.token(screenCastMonitor), "");
    EXPECT_TRUE(store.store(screenCastMonitor, "5b0c4f1e-3a57-4b8e-9d2a-7f6e1c0a9b31"));
    EXPECT_TRUE(store.store(screenCastWindow, "0e4d3c2b-1a09-4876-9543-210fedcba987"));
    ScreenCastTokenStore reread;
    EXPECT_EQ(reread.token(screenCastMonitor), "5b0c4f1e-3a57-4b8e-9d2a-7f6e1c0a9b31");
    EXPECT_EQ(reread.token(screenCastWindow), "0e4d3c2b-1a09-4876-9543-210fedcba987");
    // Forgetting one grant keeps the other; the folder and the file are the user's alone.
    EXPECT_TRUE(reread.store(screenCastMonitor, ""));
    EXPECT_EQ(store.token(screenCastMonitor), "");
    EXPECT_EQ(store.token(screenCastWindow), "0e4d3c2b-1a09-4876-9543-210fedcba987");
    namespace fs = std::filesystem;
    EXPECT_EQ(fs::status(store.location()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(store.location().parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    // Written whole: no temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(store.location().parent_path()),
                            fs::directory_iterator()),
              1);
}

// What is in the file is handed to the portal as it is: a damaged file, or a value that is no
// token, gives none, and the next grant mends the file.
TEST(ScreenCastTokenStore, ADamagedFileGivesNoGrantAndIsMendedByTheNext) {
    TempDir state;
    const auto file = state.path() / "tokens.json";
    for (const std::string& damaged :
         {std::string("{\"sourceType1\": \"5b0c4f1e"), std::string("[1, 2]"),
          std::string("{\"sourceType1\": 42}"), std::string("{\"sourceType1\": \"a b\"}"),
          std::string("{\"sourceType1\": \"\\u0001\"}")}) {
        std::ofstream(file, std::ios::trunc) << damaged;
        ScreenCastTokenStore store(file);
        EXPECT_EQ(store.token(screenCastMonitor), "") << damaged;
        EXPECT_TRUE(store.store(screenCastMonitor, "5b0c4f1e-3a57-4b8e-9d2a-7f6e1c0a9b31"));
        EXPECT_EQ(store.token(screenCastMonitor), "5b0c4f1e-3a57-4b8e-9d2a-7f6e1c0a9b31");
    }
    // A folder that cannot be made is a grant asked for again, not a failure.
    std::ofstream(state.path() / "blocker") << "not a folder";
    ScreenCastTokenStore blocked(state.path() / "blocker" / "clipvane" / "tokens.json");
    EXPECT_FALSE(blocked.store(screenCastMonitor, "5b0c4f1e-3a57-4b8e-9d2a-7f6e1c0a9b31"));
    EXPECT_EQ(blocked.token(screenCastMonitor), "");
}
