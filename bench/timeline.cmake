clipvane_bench(timeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline.cpp
    LIBS clipvane_editor clipvane_appstate clipvane_ui Qt6::Widgets)
