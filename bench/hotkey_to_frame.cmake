clipvane_bench(hotkey_to_frame AUTOMOC SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotkey_to_frame.cpp
    LIBS clipvane_shell PkgConfig::X11LIBS
    WINDOWS LOCK devices
    FIGURES runs recordingSeconds idleCpuPercentWithBar
            soundServerRunning.pressToBarShownMsMedian soundServerRunning.pressToFirstFrameMsMedian
            soundServerRunning.stopToSavedMsMedian soundServerRunning.failures
            soundServerFrozenNoSound.pressToFirstFrameMsMedian
            soundServerFrozenNoSound.stopToSavedMsMedian
            soundServerGoneNoSound.pressToFirstFrameMsMedian
            soundServerGoneNoSound.stopToSavedMsMedian)
