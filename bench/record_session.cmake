clipvane_bench(record_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_session.cpp
    LIBS clipvane_recorder Qt6::Core
    LOCK devices
    ARGS --library @WORK@
    FIGURES package width height fps withBar recordedSeconds framesExpected framesWritten
            framesMissing framesMissingFirstSecond longestGapMs startMs
            cpuSecondsPerRecordedSecond serverCpuSecondsPerRecordedSecond encoderRealTimeFactor
            ffmpegCpuSecondsPerRecordedSecond ffmpegFrames cpuRatioToFfmpeg)
