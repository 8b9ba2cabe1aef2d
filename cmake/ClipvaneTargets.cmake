# One library per folder: every .cpp in the folder is a source, the repository root is the
# include root (#include "Motion/CameraPlanner.hpp").
set(CLIPVANE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
    -Wno-missing-field-initializers)

# Precompiled headers, one set for each kind of target: a small target of its own builds the set
# once and every target of that kind reuses it, so the Qt, JSON and GoogleTest headers are read
# once a build instead of once a source. A reused header only holds when the compiler flags and
# the macros it tests match, so each set keeps to headers that every target of its kind can
# include with its own dependencies: the engines over the project model and the app state share
# one of Qt Core and JSON (never a Qt Widgets header, which they must not use), the app's Qt
# Widgets libraries another, the test suites a third.
set(CLIPVANE_PCH_STD <algorithm> <chrono> <cmath> <cstdint> <filesystem> <functional> <map>
    <memory> <mutex> <optional> <set> <string> <string_view> <utility> <vector>)
set(CLIPVANE_PCH_core_HEADERS ${CLIPVANE_PCH_STD} <nlohmann/json.hpp> <QObject> <QString>
    <QStringList> <QUuid>)
set(CLIPVANE_PCH_core_LIBS Qt6::Core nlohmann_json::nlohmann_json)
set(CLIPVANE_PCH_app_HEADERS ${CLIPVANE_PCH_STD} <QAbstractButton> <QApplication> <QColor>
    <QFont> <QFontMetricsF> <QHBoxLayout> <QImage> <QLabel> <QMouseEvent> <QObject> <QPainter>
    <QPainterPath> <QPointer> <QPushButton> <QString> <QTimer> <QUuid> <QVBoxLayout> <QWidget>)
set(CLIPVANE_PCH_app_LIBS Qt6::Widgets)
set(CLIPVANE_PCH_tests_HEADERS ${CLIPVANE_PCH_STD} <gtest/gtest.h> <nlohmann/json.hpp>
    <QByteArray> <QCoreApplication> <QDir> <QImage> <QString> <QStringList> <QUuid>)
set(CLIPVANE_PCH_tests_LIBS GTest::gtest nlohmann_json::nlohmann_json Qt6::Core Qt6::Gui)

# Gives `target` the precompiled headers of `kind` (core, app or tests).
function(clipvane_use_pch target kind)
    if(NOT CLIPVANE_PCH)
        return()
    endif()
    set(donor clipvane_pch_${kind})
    if(NOT TARGET ${donor})
        set(source "${PROJECT_BINARY_DIR}/pch/${kind}.cpp")
        if(NOT EXISTS "${source}")
            file(WRITE "${source}" "// Only here to build the precompiled headers.\n")
        endif()
        add_library(${donor} OBJECT "${source}")
        target_compile_options(${donor} PRIVATE ${CLIPVANE_WARNINGS})
        target_link_libraries(${donor} PRIVATE ${CLIPVANE_PCH_${kind}_LIBS})
        target_precompile_headers(${donor} PRIVATE ${CLIPVANE_PCH_${kind}_HEADERS})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${donor})
    # A set the compiler turns down is read again as text, silently; say so instead.
    target_compile_options(${target} PRIVATE -Winvalid-pch)
endfunction()

# Compiles the target's sources a few at a time as one source (CLIPVANE_UNITY), so that the
# Qt, JSON and GoogleTest templates they share are parsed, instantiated, optimised and
# instrumented once a batch instead of once a source: under the sanitizers that is most of a
# build's time. CMake's own unity build names each source by its absolute path, which would end
# up in the preprocessed text and keep the compiler cache from matching another checkout; these
# batches name them from the repository root, an include folder of every target.
# Left on their own: a source that includes Xlib, whose macros (Status, Bool, None) break the Qt
# headers of the sources after it; a source with definitions of its own, which would reach the
# others; one marked SKIP_UNITY_BUILD_INCLUSION; and the sources of AUTOMOC targets, which moc
# must see as sources beside their headers.
set(CLIPVANE_UNITY_BATCH 8)
set(CLIPVANE_XLIB_INCLUDE [[^#include [<"](X11/|Platform/X11/|RecorderEngine/CaptureSourceDiscovery\.hpp|RecorderEngine/InputEventRecorder\.hpp|Clipvane/Shell/RegionSelectionOverlay\.hpp)]])
function(clipvane_use_unity target)
    get_target_property(automoc ${target} AUTOMOC)
    if(NOT CLIPVANE_UNITY OR automoc)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(batched)
    foreach(source IN LISTS sources)
        if(NOT source MATCHES "\\.cpp$")
            continue()
        endif()
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
        endif()
        get_source_file_property(definitions "${source}" COMPILE_DEFINITIONS)
        get_source_file_property(alone "${source}" SKIP_UNITY_BUILD_INCLUSION)
        if(definitions OR alone)
            continue()
        endif()
        file(STRINGS "${source}" xlib REGEX "${CLIPVANE_XLIB_INCLUDE}" LIMIT_COUNT 1)
        if(xlib)
            continue()
        endif()
        list(APPEND batched "${source}")
    endforeach()
    list(LENGTH batched count)
    if(count LESS 2)
        return()
    endif()
    # GCC takes an included source for a header and warns of classes that use a type from its
    # anonymous namespace (every TEST_F of a fixture there); within one batch they are as local
    # as in the source alone.
    set(preamble "#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"\n")
    set(index 0)
    set(content "${preamble}")
    set(in_batch 0)
    foreach(source IN LISTS batched)
        file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
        string(APPEND content "#include \"${relative}\"\n")
        set_source_files_properties("${source}" PROPERTIES HEADER_FILE_ONLY ON)
        math(EXPR in_batch "${in_batch} + 1")
        if(in_batch EQUAL CLIPVANE_UNITY_BATCH)
            set(unity "${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cpp")
            file(CONFIGURE OUTPUT "${unity}" CONTENT "${content}" @ONLY)
            target_sources(${target} PRIVATE "${unity}")
            math(EXPR index "${index} + 1")
            set(content "${preamble}")
            set(in_batch 0)
        endif()
    endforeach()
    if(in_batch GREATER 0)
        set(unity "${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cpp")
        file(CONFIGURE OUTPUT "${unity}" CONTENT "${content}" @ONLY)
        target_sources(${target} PRIVATE "${unity}")
    endif()
endfunction()

# PCH names the precompiled headers the library shares (core, app or tests), if any; AUTOMOC
# runs Qt's moc on the library's classes with signals and slots.
function(clipvane_library name)
    cmake_parse_arguments(ARG "AUTOMOC;NO_UNITY" "PCH" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE ${CLIPVANE_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    if(ARG_PCH)
        clipvane_use_pch(${name} ${ARG_PCH})
    endif()
    set_target_properties(${name} PROPERTIES AUTOMOC ${ARG_AUTOMOC})
    if(NOT ARG_NO_UNITY)
        clipvane_use_unity(${name})
    endif()
endfunction()

# One test executable per folder of tests/. Every test runs with the X server and the
# PulseAudio server that scripts/test.sh starts. A suite that needs a folder of the tree or of
# the build defines it for itself: an absolute path on every command line would keep the
# compiler cache from matching the same source in another checkout.
# AUTOMOC as for libraries. WAYLAND marks a suite that starts Wayland sessions
# (tests/support/WaylandSession.hpp): it gets the label "wayland", and ctest runs it, its test
# listing included, as the session's unprivileged user, since a desktop's services serve their
# own user only (scripts/wayland/run-as-session-user.sh). GNOME marks a suite whose tests share
# one GNOME session (gnome-shell takes far longer to start than sway): as for WAYLAND, with the
# label "gnome", and ctest runs the whole suite as one test, in one process.
function(clipvane_test_suite name)
    cmake_parse_arguments(ARG "AUTOMOC;WAYLAND;GNOME;NO_UNITY" "LABEL;LOCK" "LIBS;SOURCES" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    add_executable(${name} ${sources} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ${ARG_AUTOMOC})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
    target_compile_options(${name} PRIVATE ${CLIPVANE_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} clipvane_test_support GTest::gtest GTest::gmock)
    clipvane_use_pch(${name} tests)
    if(NOT ARG_NO_UNITY)
        clipvane_use_unity(${name})
    endif()
    # LOCK names the shared devices (the test display's pointer and keyboard, the PulseAudio
    # sinks) that the suite's tests must not share with other tests running at the same time.
    # gtest_discover_tests flattens list values of PROPERTIES, so a suite has one label and
    # at most one lock.
    if(ARG_GNOME)
        add_dependencies(${name} clipvane_wayland_clients)
        add_test(NAME ${name}
                 COMMAND "${PROJECT_SOURCE_DIR}/scripts/wayland/run-as-session-user.sh"
                         "${PROJECT_BINARY_DIR}" $<TARGET_FILE:${name}>)
        set_tests_properties(${name} PROPERTIES LABELS gnome TIMEOUT 1500)
        return()
    endif()
    if(ARG_WAYLAND)
        set(ARG_LABEL wayland)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
            "${PROJECT_SOURCE_DIR}/scripts/wayland/run-as-session-user.sh;${PROJECT_BINARY_DIR}")
        add_dependencies(${name} clipvane_wayland_clients)
    endif()
    set(properties LABELS "${ARG_LABEL}" TIMEOUT 300)
    if(ARG_LOCK)
        list(APPEND properties RESOURCE_LOCK "${ARG_LOCK}")
    endif()
    # Listing a suite's tests starts its application (a window suite connects to the test
    # display): on a loaded machine that takes longer than the default five seconds.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ${properties})
endfunction()

# Benchmarks build with the project and are run by hand for their figures. With the tests, each
# also runs once in its quick mode (CLIPVANE_BENCH_QUICK=1: small inputs, about a second) as a
# test that passes when the benchmark ends well and its last line is a JSON object holding every
# figure named in FIGURES ("a.b" names one inside the object "a"); no figure is judged. ARGS are
# the benchmark's arguments there, "@WORK@" standing for an empty folder of its own. WINDOWS runs
# it on the test display with a window manager; LOCK as for the test suites.
function(clipvane_bench name)
    cmake_parse_arguments(ARG "AUTOMOC;WINDOWS" "LOCK" "SOURCES;LIBS;FIGURES;ARGS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ${ARG_AUTOMOC})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE ${CLIPVANE_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    if(NOT CLIPVANE_BUILD_TESTS)
        return()
    endif()
    if(NOT ARG_FIGURES)
        message(FATAL_ERROR "the benchmark ${name} names no FIGURES for its quick run")
    endif()
    # The lists travel to the script as one argument each.
    string(REPLACE ";" "|" figures "${ARG_FIGURES}")
    string(REPLACE ";" "|" arguments "${ARG_ARGS}")
    set(windows OFF)
    if(ARG_WINDOWS)
        set(windows ON)
    endif()
    add_test(NAME bench.${name}
             COMMAND ${CMAKE_COMMAND} "-DPROGRAM=$<TARGET_FILE:${name}>" "-DFIGURES=${figures}"
                     "-DARGUMENTS=${arguments}" "-DWORK=${CMAKE_CURRENT_BINARY_DIR}/quick/${name}"
                     "-DWINDOWS=${windows}" -P "${PROJECT_SOURCE_DIR}/cmake/RunQuickBench.cmake")
    set(properties LABELS bench TIMEOUT 300 ENVIRONMENT CLIPVANE_BENCH_QUICK=1)
    if(ARG_LOCK)
        list(APPEND properties RESOURCE_LOCK "${ARG_LOCK}")
    endif()
    set_tests_properties(bench.${name} PROPERTIES ${properties})
endfunction()
