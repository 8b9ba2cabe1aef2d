clipvane_bench(event_track SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_track.cpp
    LIBS clipvane_models)
