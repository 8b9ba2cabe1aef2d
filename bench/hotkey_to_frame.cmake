clipvane_bench(hotkey_to_frame AUTOMOC SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotkey_to_frame.cpp
    LIBS clipvane_shell PkgConfig::X11LIBS)
