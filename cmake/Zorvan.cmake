# One-line declarations for libraries, tests and benchmarks.
#   zv_library(NAME [SHARED|STATIC] SOURCES ... [DEPENDS ...])
#   zv_test(NAME SOURCES ... [DEPENDS ...] [GUI])    GUI tests get QT_QPA_PLATFORM=offscreen
#   zv_benchmark(NAME SOURCES ... [DEPENDS ...])
#   zv_test_folder(FOLDER)                          a layer's tests, when ZV_TESTS is on

set(ZV_WARNINGS -Wall -Wextra -Wno-unused-parameter)
if(ZV_WERROR)
    list(APPEND ZV_WARNINGS -Werror)
endif()

function(zv_library name)
    cmake_parse_arguments(A "SHARED;STATIC" "" "SOURCES;DEPENDS" ${ARGN})
    if(A_STATIC)
        add_library(${name} STATIC ${A_SOURCES})
    else()
        add_library(${name} SHARED ${A_SOURCES})
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    target_compile_options(${name} PRIVATE ${ZV_WARNINGS})
    target_link_libraries(${name} PUBLIC ${A_DEPENDS})
endfunction()

function(zv_test name)
    cmake_parse_arguments(A "GUI" "" "SOURCES;DEPENDS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE ${ZV_WARNINGS})
    target_link_libraries(${name} PRIVATE ${A_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
    # Paths reach tests as compile definitions: a ;-list of environment variables does not
    # survive gtest_discover_tests' PROPERTIES.
    target_compile_definitions(${name} PRIVATE ZV_BUILD_DIR="${CMAKE_BINARY_DIR}"
        ZV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    include(GoogleTest)
    # Cases go by their names alone: a value printed into the name would be bytes.
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
        PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen TIMEOUT 300)
endfunction()

function(zv_benchmark name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
    find_package(benchmark REQUIRED)
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE ${ZV_WARNINGS})
    target_link_libraries(${name} PRIVATE ${A_DEPENDS} benchmark::benchmark)
endfunction()

function(zv_test_folder folder)
    if(ZV_TESTS)
        add_subdirectory(${folder})
    endif()
endfunction()
