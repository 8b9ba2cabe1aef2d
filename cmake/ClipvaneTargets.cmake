# One library per folder: every .cpp in the folder is a source, the repository root is the
# include root (#include "Motion/CameraPlanner.hpp").
set(CLIPVANE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor
    -Wno-missing-field-initializers)

function(clipvane_library name)
    cmake_parse_arguments(ARG "" "" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(sources)
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
        target_compile_options(${name} PRIVATE ${CLIPVANE_WARNINGS})
        target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
        target_compile_definitions(${name} PRIVATE
            CLIPVANE_RESOURCE_DIR="${CLIPVANE_RESOURCE_DIR}")
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
        target_link_libraries(${name} INTERFACE ${ARG_PUBLIC_DEPS})
    endif()
endfunction()

# One test executable per folder of tests/. Every test runs with the X server and the
# PulseAudio server that scripts/test.sh starts.
function(clipvane_test_suite name)
    cmake_parse_arguments(ARG "" "LABEL;LOCK" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
    target_compile_options(${name} PRIVATE ${CLIPVANE_WARNINGS})
    target_compile_definitions(${name} PRIVATE
        CLIPVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        CLIPVANE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} clipvane_test_support GTest::gtest GTest::gmock)
    # LOCK names the shared devices (the test display's pointer and keyboard, the PulseAudio
    # sinks) that the suite's tests must not share with other tests running at the same time.
    # gtest_discover_tests flattens list values of PROPERTIES, so a suite has one label and
    # at most one lock.
    set(properties LABELS "${ARG_LABEL}" TIMEOUT 300)
    if(ARG_LOCK)
        list(APPEND properties RESOURCE_LOCK "${ARG_LOCK}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

# Benchmarks build with the project and are run by hand.
function(clipvane_bench name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}")
    target_compile_options(${name} PRIVATE ${CLIPVANE_WARNINGS})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
endfunction()
