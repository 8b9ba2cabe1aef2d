# Runs one benchmark in its quick mode as a test (see clipvane_bench): it must end well, and the
# last line it prints must be a JSON object holding every figure it promises.
# cmake -DPROGRAM=... -DFIGURES=a|b.c -DARGUMENTS=x|@WORK@ -DWORK=folder -DWINDOWS=ON|OFF -P this
# (The version's policies keep "@WORK@" a plain text here instead of a reference.)
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
string(REPLACE "|" ";" figures "${FIGURES}")
string(REPLACE "|" ";" arguments "${ARGUMENTS}")
string(REPLACE "@WORK@" "${WORK}" arguments "${arguments}")
if(WINDOWS)
    # Real windows where the app's window tests have theirs: the display with a window manager.
    if(DEFINED ENV{CLIPVANE_TEST_WM_DISPLAY})
        set(ENV{DISPLAY} "$ENV{CLIPVANE_TEST_WM_DISPLAY}")
    endif()
    set(ENV{QT_QPA_PLATFORM} xcb)
endif()

execute_process(COMMAND "${PROGRAM}" ${arguments}
                WORKING_DIRECTORY "${WORK}"
                OUTPUT_VARIABLE output
                RESULT_VARIABLE result
                TIMEOUT 280)
message("${output}")
if(NOT result STREQUAL "0")
    message(FATAL_ERROR "${PROGRAM} ended with ${result}")
endif()

string(STRIP "${output}" output)
string(REGEX MATCH "[^\n]*$" last "${output}")
string(JSON type ERROR_VARIABLE error TYPE "${last}")
if(error OR NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "the last line is not a JSON object: ${last}")
endif()
set(missing "")
foreach(figure IN LISTS figures)
    string(REPLACE "." ";" keys "${figure}")
    string(JSON value ERROR_VARIABLE error GET "${last}" ${keys})
    if(error)
        list(APPEND missing "${figure}")
    endif()
endforeach()
if(missing)
    message(FATAL_ERROR "figures missing from the last line: ${missing}")
endif()
file(REMOVE_RECURSE "${WORK}")
