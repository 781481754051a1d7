# What the Linux cross toolchain files share: the target's row of
# targets.cmake, found by the name of the toolchain file that includes this
# one, which gives its processor, its cross compiler's triplet, its Debian
# architecture, the qemu-user emulator that runs its programs on this machine
# as the oldest processor the target promises, and the packages of both;
# Debian's cross compiler of that triplet, or Debian 13's (below), with
# libraries and packages searched for in that compiler's own tree only;
# and the C library that a
# statically linked program is built against (swap_demo_static_libc_options
# below). A Debian package's program is linked dynamically, as the cross
# compiler links, and qemu finds its loader and libraries where the cross
# compiler's packages put them.
get_filename_component(SWAP_DEMO_LINUX_TARGET ${CMAKE_PARENT_LIST_FILE} NAME_WE)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
swap_demo_target(${SWAP_DEMO_LINUX_TARGET})

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${SWAP_DEMO_TARGET_PROCESSOR})
set(SWAP_DEMO_DEBIAN_ARCH ${SWAP_DEMO_TARGET_DEBIAN})

# A toolchain file that sets SWAP_DEMO_TOOLCHAIN_SYSTEM_TRIPLET, and says why,
# takes the compilers and the binary utilities of that triplet from the Debian
# 13 system that packaging/swap_demo_release/toolchain_system.py makes, whose
# tools are there under their own names, instead of this machine's. Which one a
# preset takes is asked of cmake/targets.cmake as a script too, which answers
# by the tools' names alone, whether or not the system is made.
#
# The tools are named through the cache's current entry, so that a tree
# keeps one compiler's path however the entry moves. The entry that a
# tree was configured with is kept in its cache: when the archive's
# versions have moved, the compiler's identity and the header directories
# below are that entry's, and the tree is configured afresh instead.
set(SWAP_DEMO_TOOLCHAIN_SYSTEM "")
set(tools "")
if(SWAP_DEMO_TOOLCHAIN_SYSTEM_TRIPLET AND NOT CMAKE_SCRIPT_MODE_FILE)
    cmake_path(SET machinery NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../packaging/machinery)
    execute_process(
        COMMAND ${machinery} toolchain-system bin ${SWAP_DEMO_TOOLCHAIN_SYSTEM_TRIPLET}
        OUTPUT_VARIABLE tools OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_VARIABLE not_made
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        # Indented, so that CMake does not wrap it and the command it names
        # can be copied whole.
        message(FATAL_ERROR " ${not_made}")
    endif()
    file(REAL_PATH "${tools}/../root" SWAP_DEMO_TOOLCHAIN_SYSTEM)
    if(DEFINED CACHE{SWAP_DEMO_TOOLCHAIN_SYSTEM_CONFIGURED}
            AND NOT SWAP_DEMO_TOOLCHAIN_SYSTEM_CONFIGURED STREQUAL SWAP_DEMO_TOOLCHAIN_SYSTEM)
        message(FATAL_ERROR "this tree was configured with the toolchain of ${SWAP_DEMO_TOOLCHAIN_SYSTEM_CONFIGURED}, "
            "which the Debian 13 system ${SWAP_DEMO_TOOLCHAIN_SYSTEM} has replaced: configure it afresh (cmake --fresh)")
    endif()
    set(SWAP_DEMO_TOOLCHAIN_SYSTEM_CONFIGURED ${SWAP_DEMO_TOOLCHAIN_SYSTEM} CACHE INTERNAL
        "The Debian 13 system whose toolchain the tree was configured with")
    # The systems' cache, in which packaging/swap_demo_release/provenance.py
    # looks up the package of each file that a link takes from it.
    cmake_path(GET SWAP_DEMO_TOOLCHAIN_SYSTEM PARENT_PATH systems)
    cmake_path(GET systems PARENT_PATH systems)
    cmake_path(GET systems PARENT_PATH systems)
    set(SWAP_DEMO_TOOLCHAIN_SYSTEMS_CACHE ${systems} CACHE INTERNAL "The cache of the toolchains' Debian 13 systems")
    get_filename_component(current_entry "${tools}" DIRECTORY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${current_entry}")
    set(tools "${tools}/")
endif()
set(CMAKE_C_COMPILER ${tools}${SWAP_DEMO_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${tools}${SWAP_DEMO_TARGET_TRIPLET}-g++)
# CMake's checks of the compilers read this file again, without the cache:
# they must take the same compilers as the tree.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SWAP_DEMO_DEBIAN_PACKAGE)

set(CMAKE_FIND_ROOT_PATH ${SWAP_DEMO_TOOLCHAIN_SYSTEM}/usr/${SWAP_DEMO_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The emulator is sought on PATH alone, as the test scripts seek every tool,
# so that a PATH without it builds a tree whose tests say they cannot run.
find_program(SWAP_DEMO_QEMU NAMES ${SWAP_DEMO_TARGET_EMULATOR} NO_CACHE NO_CMAKE_SYSTEM_PATH)
if(SWAP_DEMO_QEMU)
    # qemu-user as any processor: every test runs on the oldest the target
    # promises, and the package test on each of the others too.
    set(SWAP_DEMO_QEMU_COMMAND ${SWAP_DEMO_QEMU} -L /usr/${SWAP_DEMO_TARGET_TRIPLET})
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SWAP_DEMO_QEMU_COMMAND})
    if(NOT SWAP_DEMO_TARGET_CPU STREQUAL "-")
        list(GET SWAP_DEMO_TARGET_CPU 0 oldest_cpu)
        list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${oldest_cpu})
    endif()
else()
    set(SWAP_DEMO_EMULATOR_MISSING
        "${SWAP_DEMO_TARGET_EMULATOR} is not installed (package ${SWAP_DEMO_TARGET_RUN_PACKAGES})")
endif()

# swap_demo_static_libc_options(COMPILE_OPTIONS LINK_OPTIONS): the C++ compile
# options and the link options of a statically linked program, which holds the
# C library it is linked with, the sources' C headers being the same library's.
# The cross compiler's own C library is the glibc its Debian packages were
# built from (2.36-8 for Debian 12's), older than the release's and without the
# updates since: so a static program takes the C library of the architecture's
# current libc6-dev and linux-libc-dev instead, which
# packaging/swap_demo_release/architecture_packages.py fetches and unpacks, each package into
# a tree of its own that names its package and version in DEBIAN/control. C++'s
# own library and GCC's runtime stay the cross compiler's.
#
# The compiler would take crt1.o and libc.a from its own tree, which it
# finds beside its install, before any sysroot: -B names the libc6-dev
# tree's library directory first for the start files, and the compiler
# hands a -B directory to the linker as a -L too, before its own
# directories, so the linker takes the C library's archives from there as
# well, and the C++ library and GCC's runtime, which that tree lacks, from
# the compiler's. The headers are searched for in the compiler's own order,
# in which the trees take the place of the cross compiler's C headers and
# of this machine's /usr/include, so that each C++ header's #include_next
# of a C header still finds the next one; -nostdinc drops the compiler's
# own list, and with it the implicit inclusion of stdc-predef.h, which is
# named again.
#
# A fetch that finds the archive's versions moved makes a new entry, whose
# trees have other names: the tree is configured again when it does.
#
# SWAP_DEMO_FETCHED_LIBC_ARCH is the architecture whose fetched C library the
# static programs take: what cmake/targets.cmake answers
# packaging/swap_demo_release/sources.py, which fetches the sources of what the
# programs hold.
set(SWAP_DEMO_FETCHED_LIBC_ARCH ${SWAP_DEMO_DEBIAN_ARCH})
function(swap_demo_static_libc_options compile_out link_out)
    if(SWAP_DEMO_DEBIAN_ARCH STREQUAL "-")
        message(FATAL_ERROR "the row of ${SWAP_DEMO_LINUX_TARGET} in targets.cmake names no Debian architecture, "
            "whose libc6-dev its static programs are built against")
    endif()
    # The trees' directories of the architecture's own are named by its
    # multiarch tuple, which is not always the cross compiler's triplet
    # (i386-linux-gnu, of i686-linux-gnu).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
        OUTPUT_VARIABLE multiarch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    cmake_path(SET machinery NORMALIZE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../packaging/machinery)
    execute_process(
        COMMAND ${machinery} architecture-packages trees ${SWAP_DEMO_DEBIAN_ARCH}
        OUTPUT_VARIABLE trees OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_VARIABLE not_fetched
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        # Indented, so that CMake does not wrap it and the command it names
        # can be copied whole.
        message(FATAL_ERROR " ${not_fetched}")
    endif()
    string(REPLACE "\n" ";" trees "${trees}")
    set(libc_tree ${trees})
    set(kernel_tree ${trees})
    list(FILTER libc_tree INCLUDE REGEX "/libc6-dev_[^/]*$")
    list(FILTER kernel_tree INCLUDE REGEX "/linux-libc-dev_[^/]*$")
    set(libraries ${libc_tree}/usr/lib/${multiarch})
    foreach(file ${libraries}/crt1.o ${libraries}/libc.a ${libc_tree}/usr/include/stdc-predef.h
            ${kernel_tree}/usr/include/linux)
        if(NOT EXISTS "${file}")
            message(FATAL_ERROR "${file} is missing from the packages fetched for ${SWAP_DEMO_DEBIAN_ARCH}")
        endif()
    endforeach()
    get_filename_component(entry ${libc_tree} DIRECTORY)
    get_filename_component(architecture_dir ${entry} DIRECTORY)
    # The cache of Debian's packages, in which
    # packaging/swap_demo_release/provenance.py looks up the package of each
    # file that a link takes from it.
    get_filename_component(symbols_cache ${architecture_dir} DIRECTORY)
    set(SWAP_DEMO_ARCHITECTURE_PACKAGES_CACHE ${symbols_cache} CACHE INTERNAL "The cache of Debian's packages of each architecture")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${architecture_dir}/current)

    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -xc++ -E -v /dev/null
        OUTPUT_QUIET ERROR_VARIABLE report RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT report MATCHES "#include <\\.\\.\\.> search starts here:\n(.*)\nEnd of search list")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not list its header directories: ${report}")
    endif()
    string(REPLACE "\n" ";" compiler_dirs "${CMAKE_MATCH_1}")
    set(header_dirs)
    set(replaced FALSE)
    foreach(dir IN LISTS compiler_dirs)
        string(STRIP "${dir}" dir)
        file(REAL_PATH "${dir}" dir)
        if(dir STREQUAL "${SWAP_DEMO_TOOLCHAIN_SYSTEM}/usr/${SWAP_DEMO_TARGET_TRIPLET}/include")
            list(APPEND header_dirs ${libc_tree}/usr/include/${multiarch} ${kernel_tree}/usr/include/${multiarch}
                ${libc_tree}/usr/include ${kernel_tree}/usr/include)
            set(replaced TRUE)
        elseif(NOT dir STREQUAL "/usr/include")
            list(APPEND header_dirs ${dir})
        endif()
    endforeach()
    if(NOT replaced)
        message(FATAL_ERROR
            "${CMAKE_CXX_COMPILER} does not search ${SWAP_DEMO_TOOLCHAIN_SYSTEM}/usr/${SWAP_DEMO_TARGET_TRIPLET}/include for the C headers")
    endif()
    # Joined to their options, as CMake drops an option repeated in a list.
    list(TRANSFORM header_dirs PREPEND -isystem)
    set(${compile_out} -nostdinc ${header_dirs} -include${libc_tree}/usr/include/stdc-predef.h PARENT_SCOPE)
    set(${link_out} -B${libraries}/ PARENT_SCOPE)
endfunction()
