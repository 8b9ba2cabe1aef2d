clipvane_bench(export SOURCES ${CMAKE_CURRENT_LIST_DIR}/export.cpp
    LIBS clipvane_export clipvane_models)
