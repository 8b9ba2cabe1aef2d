clipvane_bench(compositor_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/compositor_frame.cpp
    LIBS clipvane_compositor
    FIGURES frames vertical_composite_ms vertical_render_ms vertical_cold_ms vertical_zooming_ms
            uhd_composite_ms uhd_render_ms uhd_cold_ms)
