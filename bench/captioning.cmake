clipvane_bench(captioning SOURCES ${CMAKE_CURRENT_LIST_DIR}/captioning.cpp
    LIBS clipvane_audiointelligence)
