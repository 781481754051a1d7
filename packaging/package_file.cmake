# Says what each CPack configuration given packs, as "NAME<tab>GENERATOR",
# one line each on standard error, as CMake reads the configuration that
# CPack reads: packaging/swap_demo_release/provenance.py asks it of the
# trees that a release packs.
#
# usage: cmake -P package_file.cmake CONFIG...
if(CMAKE_ARGC LESS 4)
    message(FATAL_ERROR "usage: cmake -P package_file.cmake CONFIG...")
endif()
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE 3 ${last})
    include("${CMAKE_ARGV${index}}")
    message("${CPACK_PACKAGE_FILE_NAME}\t${CPACK_GENERATOR}")
endforeach()
