# Where a release's version is read: the program's from project() in
# CMakeLists.txt, and the .deb's Debian revision from the latest entry of
# packaging/debian/changelog, which must be for that same version. The .deb's
# build (packaging/debian/debian.cmake) and the table of targets' names of
# the packages (cmake/targets.cmake package-names) both read them here.
include_guard(GLOBAL)

# swap_demo_version(OUT): the version that CMakeLists.txt gives project(), for
# a script, which has no project of its own to ask.
function(swap_demo_version out)
    get_filename_component(lists_file ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../CMakeLists.txt ABSOLUTE)
    file(READ ${lists_file} lists)
    if(NOT lists MATCHES "project\\(swap-demo[ \t\n]+VERSION ([0-9.]+)")
        message(FATAL_ERROR "${lists_file} gives project(swap-demo) no VERSION")
    endif()
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# swap_demo_debian_revision(VERSION OUT): the Debian revision of the
# changelog's latest entry, which must be for VERSION: a new version needs a
# new entry, and nothing is named or packed for it until it has one.
function(swap_demo_debian_revision version out)
    get_filename_component(changelog ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/debian/changelog ABSOLUTE)
    file(STRINGS ${changelog} latest_entry LIMIT_COUNT 1)
    if(NOT latest_entry MATCHES "^swap-demo \\(([^)]+)-([0-9]+)\\) ")
        message(FATAL_ERROR "${changelog} does not begin with a \"swap-demo (VERSION-REVISION)\" entry")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL version)
        message(FATAL_ERROR "${changelog} is for version ${CMAKE_MATCH_1}, the program is ${version}: add an entry")
    endif()
    set(${out} ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()

# Run as a script, `cmake -P cmake/version.cmake` answers the version, for
# the scripts that name the release's files by it.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    swap_demo_version(version)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version}")
endif()
