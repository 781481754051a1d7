# The unit tests of a Windows tree whose compilers cannot build GoogleTest
# (cmake/windows-common.cmake says why). They are built from the same sources
# in a tree of their own, inside this one: the same project, configured with
# the same toolchain file and options but the thread model GoogleTest needs,
# of which only the unit tests are built. This tree's test unit_tests runs
# them, under its emulator, as it runs its own programs. Without GoogleTest's
# sources nothing is added, and the unit tests are left out as in any other
# tree.
if(NOT EXISTS ${SWAP_DEMO_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    return()
endif()

include(ExternalProject)
set(unit_tests_tree ${CMAKE_BINARY_DIR}/unit-tests)
ExternalProject_Add(unit_tests_tree
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${unit_tests_tree}
    CMAKE_ARGS
        --toolchain ${CMAKE_TOOLCHAIN_FILE}
        -DSWAP_DEMO_MINGW_THREADS=${SWAP_DEMO_GOOGLETEST_MINGW_THREADS}
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DSWAP_DEMO_WARNINGS_AS_ERRORS=${SWAP_DEMO_WARNINGS_AS_ERRORS}
        -DSWAP_DEMO_REQUIRE_UNIT_TESTS=ON
        -DSWAP_DEMO_GOOGLETEST_SOURCE_DIR=${SWAP_DEMO_GOOGLETEST_SOURCE_DIR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${unit_tests_tree} --target unit_tests
    # The inner build itself knows what is out of date.
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")

add_executable(unit_tests IMPORTED)
set_target_properties(unit_tests PROPERTIES
    IMPORTED_LOCATION ${unit_tests_tree}/tests/unit_tests${CMAKE_EXECUTABLE_SUFFIX})
