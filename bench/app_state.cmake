clipvane_bench(app_state SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_state.cpp LIBS clipvane_appstate
    FIGURES packages recordingSeconds launchToNewestOpenedMedianMs rebakingEditMedianMs
            rebakingEditMaxMs plainEditMedianMs plainEditMaxMs)
