clipvane_bench(captioning SOURCES ${CMAKE_CURRENT_LIST_DIR}/captioning.cpp
    LIBS clipvane_audiointelligence
    FIGURES audioSeconds seconds realTimeFactor fasterThanRealTime captions words wordsPerSecond)
