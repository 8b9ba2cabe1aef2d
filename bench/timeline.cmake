clipvane_bench(timeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline.cpp
    LIBS clipvane_editor clipvane_appstate clipvane_ui Qt6::Widgets
    FIGURES frames paint_playing_median_ms paint_playing_p95_ms full_redraw_median_ms
            drag_step_median_ms drag_step_p95_ms)
