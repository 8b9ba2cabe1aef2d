clipvane_bench(record_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_session.cpp
    LIBS clipvane_recorder Qt6::Core
    LOCK devices
    ARGS --library @WORK@
    FIGURES package displayWidth displayHeight width height codec encoder
            encoderFramesPerSecondAtDisplaySize scaledDown fps withBar cores loadBefore load
            recordedSeconds framesExpected framesWritten framesMissing framesMissingFirstSecond
            longestGapMs startMs cpuSecondsPerRecordedSecond serverCpuSecondsPerRecordedSecond
            ssim ssimLowest ssimFrames encoderRealTimeFactor ffmpegCpuSecondsPerRecordedSecond
            ffmpegFrames ffmpegFramesMissing ffmpegFramesMissingFirstSecond ffmpegLongestGapMs
            ffmpegSsim cpuRatioToFfmpeg)
