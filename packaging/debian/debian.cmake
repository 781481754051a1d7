# The program as Debian packages it, for `SWAP_DEMO_DEBIAN_PACKAGE`: linked
# dynamically, built with dpkg-buildflags' flags and all their hardening,
# installed under /usr with its manual page compressed, its copyright in
# Debian's machine-readable format and its Debian changelog, and packed as a
# .deb whose Depends dpkg-shlibdeps computes from what the program links.

# A cross toolchain file names its target's Debian architecture; a native
# build is for the machine's own.
if(NOT SWAP_DEMO_DEBIAN_ARCH)
    execute_process(COMMAND dpkg --print-architecture
        OUTPUT_VARIABLE SWAP_DEMO_DEBIAN_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
# Kept in the cache, where the package's test reads it.
set(SWAP_DEMO_DEBIAN_ARCH ${SWAP_DEMO_DEBIAN_ARCH} CACHE STRING "The Debian architecture of the package" FORCE)

# The flags Debian builds that architecture's programs with. They map the
# source directory to "." in what the compiler records, so they are asked
# for there, all in one query, as each run of dpkg-buildflags costs a
# quarter of a second.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_HOST_ARCH=${SWAP_DEMO_DEBIAN_ARCH}
        DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --query
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE debian_flags COMMAND_ERROR_IS_FATAL ANY)
foreach(flags CPPFLAGS CXXFLAGS LDFLAGS)
    if(NOT debian_flags MATCHES "(^|\n)Flag: ${flags}\nValue: ([^\n]*)\n")
        message(FATAL_ERROR "dpkg-buildflags --query gives no ${flags}")
    endif()
    separate_arguments(debian_${flags} UNIX_COMMAND "${CMAKE_MATCH_2}")
endforeach()
# dpkg-buildflags leaves that map out when the directory's path holds a
# character it would have to quote, a space above all. The build's path would
# then reach the debugging information, and through it the build ID that the
# stripped program keeps, so the compiler is given the same map itself, as
# one argument, which CMake quotes as that path needs.
if(NOT debian_CXXFLAGS MATCHES "-ffile-prefix-map=")
    list(APPEND debian_CXXFLAGS "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.")
endif()
target_compile_options(swap-demo PRIVATE ${debian_CPPFLAGS} ${debian_CXXFLAGS})
target_link_options(swap-demo PRIVATE ${debian_LDFLAGS})

# The changelog's latest entry gives the package's version: the program's
# own and the Debian revision.
set(debian_changelog ${CMAKE_CURRENT_LIST_DIR}/changelog)
include(${PROJECT_SOURCE_DIR}/cmake/version.cmake)
swap_demo_debian_revision(${PROJECT_VERSION} CPACK_DEBIAN_PACKAGE_RELEASE)

# The copyright file carries LICENSE: its copyright line as the Copyright
# field, the permission text below it indented by one space, with "." for
# each empty line.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line followed by the licence's text")
endif()
set(debian_copyright_holders ${CMAKE_MATCH_1})
string(REPLACE "\n" "\n " debian_license_text " ${CMAKE_MATCH_2}")
string(REPLACE "\n \n" "\n .\n" debian_license_text "${debian_license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in copyright @ONLY)

# The manual page and the changelog, compressed as Debian keeps them:
# gzip's best, with no name or time in the header.
add_custom_command(OUTPUT swap-demo.1.gz changelog.Debian.gz
    COMMAND gzip -9n -c ${CMAKE_CURRENT_BINARY_DIR}/swap-demo.1 > swap-demo.1.gz
    COMMAND gzip -9n -c ${debian_changelog} > changelog.Debian.gz
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/swap-demo.1 ${debian_changelog})
add_custom_target(debian_documents ALL DEPENDS swap-demo.1.gz changelog.Debian.gz)

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/swap-demo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME ${PROJECT_NAME})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SWAP_DEMO_DEBIAN_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/description.txt)
# The maintainer is whoever signs the latest changelog entry.
file(STRINGS ${debian_changelog} debian_signature REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- ([^>]+>).*" "\\1" CPACK_DEBIAN_PACKAGE_MAINTAINER "${debian_signature}")

# dpkg-shlibdeps reads the program when CPack packs it; see depends.cmake.in.
set(debian_machinery ${CMAKE_CURRENT_LIST_DIR}/../machinery)
configure_file(${CMAKE_CURRENT_LIST_DIR}/depends.cmake.in debian-depends.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/debian-depends.cmake)
