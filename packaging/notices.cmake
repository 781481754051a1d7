# The notices packed beside the program in a .tar.gz or .zip: what its link
# took of other projects' code, and what their licences ask of a copy of it,
# which packaging/swap_demo_release/provenance.py derives and says
# how. The link writes a map
# of what it took into the build tree, which changes no byte of the program;
# whenever the program is linked, the table of what it holds and the
# notices are made again from that map.
#
# Deriving them asks Debian's package database which package ships each
# file linked, and reads Debian's formats with Debian's python3-debian.
# Where either is missing, the program builds and installs all the same,
# without notices, and configure says so in one line: such a build is
# nobody's release, which ./package makes on Debian alone. Where the
# database knows too little, provenance.py says what, and the program builds
# all the same.
#
# Sets SWAP_DEMO_NOTICES_FILE, the notices' path in the package, which the
# Windows README.txt and the manual page name.
if(WIN32)
    set(notices NOTICES.txt)
    set(notices_options --crlf)
    set(packed_program swap-demo.exe)
    set(notices_destination .)
    set(SWAP_DEMO_NOTICES_FILE ${notices})
else()
    set(notices NOTICES)
    set(notices_options)
    set(packed_program ${CMAKE_INSTALL_BINDIR}/swap-demo)
    set(notices_destination ${CMAKE_INSTALL_DOCDIR})
    set(SWAP_DEMO_NOTICES_FILE ${notices_destination}/${notices})
endif()

#
# A program relinked with a changed library, as the notices tell a user how
# to, holds a file that no Debian package ships, of which no notice can be
# derived: such a build turns them off.
option(SWAP_DEMO_NOTICES "Derive the notices of what the program holds from its link" ON)
if(NOT SWAP_DEMO_NOTICES)
    return()
endif()
# Sought on PATH alone, so that a PATH without it shows what a system
# without dpkg gets.
find_program(SWAP_DEMO_DPKG_QUERY dpkg-query NO_CACHE NO_CMAKE_SYSTEM_PATH)
if(NOT SWAP_DEMO_DPKG_QUERY)
    message(NOTICE "swap-demo: no notices of the libraries it holds, as deriving them needs dpkg-query (package "
        "dpkg), which is not on PATH; it builds and installs all the same, but ./package refuses to pack it")
    return()
endif()
# The release machinery runs Debian's own interpreter (packaging/machinery),
# which finds python3-debian where the package installs it: looking there
# costs nothing, where starting the interpreter would cost every configure.
set(machinery ${PROJECT_SOURCE_DIR}/packaging/machinery)
if(NOT EXISTS /usr/bin/python3 OR NOT EXISTS /usr/lib/python3/dist-packages/debian/deb822.py)
    message(NOTICE "swap-demo: no notices of the libraries it holds, as deriving them needs Debian's python3 and "
        "python3-debian, which are not installed; it builds and installs all the same, but ./package refuses to pack it")
    return()
endif()

# Relative to the build tree, where the linker runs, so that no path of the
# tree, which may hold a space or a comma, is an argument of the link. The
# tests read the map too, for the C library the link took.
target_link_options(swap-demo PRIVATE LINKER:-Map=swap-demo.map)
set(SWAP_DEMO_LINK_MAP ON)

# The preset that builds this package, which the notices tell a user who
# relinks the program to build it with: a cross target's is its toolchain
# file's name, a native one's this machine's own target's.
if(CMAKE_TOOLCHAIN_FILE)
    get_filename_component(notices_preset ${CMAKE_TOOLCHAIN_FILE} NAME_WE)
else()
    include(${PROJECT_SOURCE_DIR}/cmake/targets.cmake)
    swap_demo_native_preset(notices_preset)
endif()
# A step of the program's own build, so that whatever builds the program,
# were it that target alone, has its notices to install. The program is
# linked anew when the module that derives them changes, as a step after
# the link is run only with it.
set(derivation_sources machinery swap_demo_release/__init__.py swap_demo_release/cli.py swap_demo_release/provenance.py)
list(TRANSFORM derivation_sources PREPEND ${PROJECT_SOURCE_DIR}/packaging/)
set_property(TARGET swap-demo APPEND PROPERTY LINK_DEPENDS ${derivation_sources})
add_custom_command(TARGET swap-demo POST_BUILD
    COMMAND ${machinery} provenance derive ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/${notices}
        ${CPACK_PACKAGE_FILE_NAME} ${packed_program} ${notices_preset} ${notices_options}
    BYPRODUCTS ${CMAKE_BINARY_DIR}/swap-demo.map ${CMAKE_BINARY_DIR}/swap-demo.provenance ${CMAKE_BINARY_DIR}/${notices}
    COMMENT "Deriving what swap-demo holds of other projects' code, and its notices"
    VERBATIM)
install(FILES ${CMAKE_BINARY_DIR}/${notices} DESTINATION ${notices_destination})
