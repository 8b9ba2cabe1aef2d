#include "Clipvane/AppState/AppState.hpp"

#include "support/TempDir.hpp"

#include <gtest/gtest.h>

namespace clipvane {
namespace {

TEST(AppStateSmokeTest, StartsOnAnEmptyLibrary) {
    testing::TempDir dir;
    AppState state(ProjectStore(dir.path() / "Library"));
    EXPECT_FALSE(state.activeProject().has_value());
    EXPECT_EQ(state.eventTrackRevision(), 0);
}

}  // namespace
}  // namespace clipvane
