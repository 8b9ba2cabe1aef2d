clipvane_bench(motion_bake SOURCES ${CMAKE_CURRENT_LIST_DIR}/motion_bake.cpp LIBS clipvane_motion)
