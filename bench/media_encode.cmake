clipvane_bench(media_encode SOURCES ${CMAKE_CURRENT_LIST_DIR}/media_encode.cpp LIBS clipvane_media clipvane_dispatch)
