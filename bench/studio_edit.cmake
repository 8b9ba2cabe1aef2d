clipvane_bench(studio_edit SOURCES ${CMAKE_CURRENT_LIST_DIR}/studio_edit.cpp
    LIBS clipvane_studio nlohmann_json::nlohmann_json
    FIGURES hasPlayer rebakingEditMedianMs rebakingEditP95Ms plainEditMedianMs plainEditP95Ms)
