clipvane_bench(preview SOURCES ${CMAKE_CURRENT_LIST_DIR}/preview.cpp LIBS clipvane_editor)
