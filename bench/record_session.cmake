clipvane_bench(record_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/record_session.cpp
    LIBS clipvane_recorder Qt6::Core)
