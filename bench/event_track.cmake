clipvane_bench(event_track SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_track.cpp
    LIBS clipvane_models
    ARGS --dir @WORK@
    FIGURES file_mb pointer_samples clicks keystrokes load_seconds peak_memory_mb)
