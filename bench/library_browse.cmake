clipvane_bench(library_browse SOURCES ${CMAKE_CURRENT_LIST_DIR}/library_browse.cpp
    LIBS clipvane_studio nlohmann_json::nlohmann_json
    FIGURES packages hugeTitleCharacters hugeEventsSeconds manySegments launchLongestBlockMs
            openLongestBlockMsByPackage.ordinary longestBlockMs goalMs)
