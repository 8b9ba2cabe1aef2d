clipvane_bench(pause_detection SOURCES ${CMAKE_CURRENT_LIST_DIR}/pause_detection.cpp
    LIBS clipvane_audiointelligence
    FIGURES audioSeconds seconds realTimeFactor cuts minuteCuts peakKilobytesAfterMinute
            peakKilobytesAfterHour peakGrowthKilobytes)
