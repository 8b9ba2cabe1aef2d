clipvane_bench(library_browse SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_browse.cpp
    LIBS clipvane_models nlohmann_json::nlohmann_json PkgConfig::X11LIBS
    WINDOWS LOCK devices
    FIGURES packages hugeTitleCharacters hugeEventsSeconds manySegments launchesPerPackage
            failedLaunches loadAverageBefore launchLongestBlockMsMedian
            firstSelectionMsByPackage.hugeTitle laterSelectionMsByPackage.hugeTitle
            longestFirstSelectionMs goalMs)
# It launches the program itself.
add_dependencies(library_browse clipvane)
