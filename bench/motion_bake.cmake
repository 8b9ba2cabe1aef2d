clipvane_bench(motion_bake SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_bake.cpp LIBS clipvane_motion
    FIGURES recording_seconds samples pointer_samples clicks shortcuts segments
            silky.bake_ms_median silky.frame_state_ns_median snappy.bake_ms_median
            cinematic.bake_ms_median bake_ms_worst_style frame_state_ns_worst_style
            retained_bytes_per_second bake_peak_heap_bytes_per_second
            bake_peak_heap_bytes_per_second_at_half_length)
