clipvane_bench(compositor_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/compositor_frame.cpp
    LIBS clipvane_compositor)
