# The Wayland side of record_session: the portal and PipeWire beside wf-recorder, in a session of
# its own (scripts/wayland-session.sh), as the session's user.
clipvane_bench(record_wayland SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_wayland.cpp
    LIBS clipvane_recorder Qt6::Core
    ARGS --library @WORK@ --session-script ${PROJECT_SOURCE_DIR}/scripts/wayland-session.sh
         --portal-wlr ${PROJECT_BINARY_DIR}/wayland/xdg-desktop-portal-wlr
    FIGURES displayWidth displayHeight width height codec encoder scaledDown fps cores
            loadBefore load recordedSeconds framesExpected framesWritten framesMissing
            framesMissingFirstSecond longestGapMs ssim ssimLowest ssimFrames portalMs
            firstFrameAfterPortalMs pressToFirstFrameMs startMs
            sessionCpuSecondsPerRecordedSecond wfRecorderSessionCpuSecondsPerRecordedSecond
            wfRecorderFrames wfRecorderLongestGapMs wfRecorderFramesMissing wfRecorderSsim
            cpuRatioToWfRecorder)
if(TARGET clipvane_wayland_clients)
    add_dependencies(record_wayland clipvane_wayland_clients)
endif()
if(CLIPVANE_BUILD_TESTS)
    set_tests_properties(bench.record_wayland PROPERTIES LABELS "bench;wayland")
endif()
