if(TARGET clipvane_shell)
    clipvane_bench(hotkey_to_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotkey_to_frame.cpp
        LIBS clipvane_shell PkgConfig::X11LIBS)
    set_target_properties(hotkey_to_frame PROPERTIES AUTOMOC ON)
endif()
