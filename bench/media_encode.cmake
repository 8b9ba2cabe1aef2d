clipvane_bench(media_encode SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_encode.cpp
    LIBS clipvane_media clipvane_dispatch
    ARGS --dir @WORK@/media
    FIGURES frames cores movie_hevc_1920x1080_fps movie_hevc_cpu_ms_per_frame
            mp4_h264_1080x1920_fps mp4_h264_cpu_ms_per_frame mp4_hevc_1080x1920_fps
            mp4_hevc_cpu_ms_per_frame)
