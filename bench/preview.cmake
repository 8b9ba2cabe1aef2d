clipvane_bench(preview SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview.cpp LIBS clipvane_editor
    LOCK devices
    FIGURES hd_presented hd_rate_held_fps hd_skipped hd_cores hd_decode_alone_cores hd_paint_p95_ms
            hd_exact_seek_p95_ms hd_decode_limit_p95_ms hd_scrub_picture_p95_ms
            hd_key_frame_alone_p95_ms hd_scrub_rest_exact_ms hd_av_offset_ms
            hd_longest_clock_stall_ms hd_start_latency_ms hd_audio_clock uhd_presented
            uhd_rate_held_fps uhd_skipped uhd_cores uhd_decode_alone_cores uhd_paint_p95_ms
            uhd_exact_seek_p95_ms uhd_decode_limit_p95_ms uhd_scrub_picture_p95_ms
            uhd_key_frame_alone_p95_ms uhd_scrub_rest_exact_ms uhd_av_offset_ms
            uhd_longest_clock_stall_ms uhd_start_latency_ms uhd_audio_clock load_average_start
            hd_goals_met uhd_goals_met)
