# The targets that the suite proves and ./package releases, one row each.
# Adding a target is a row here and its toolchain file, cmake/TARGET.cmake
# (the native linux-x86_64 has none); then
#   cmake -P cmake/targets.cmake write-presets
# regenerates cmake/target-presets.json, which a test holds to this table.
#
# Targets are named as CONTRIBUTING.md, "Adding a target", says.
#
# Columns, separated by "|":
#   target       the target's name, which is also its configure preset's:
#                linux-* targets give a statically linked .tar.gz, windows-*
#                targets a .zip
#   processor    the processor as its system names it (`uname -m`, or
#                Windows' PROCESSOR_ARCHITECTURE), which CMake takes as
#                CMAKE_SYSTEM_PROCESSOR and the .tar.gz or .zip is named by;
#                for MIPS, whose `uname -m` says mips or mips64 whatever the
#                byte order, the Debian architecture's name, which says it
#   triplet      the cross compiler's triplet, "-" for the native g++
#   debian       the Debian architecture of the target's .deb, which preset
#                deb-ARCH builds; "-" for a target without one
#   cpu          the processors the target's programs promise to run on,
#                as qemu-user names them, the oldest first; "-" for qemu's
#                default. qemu-user emulates the oldest for every test of a
#                cross target, and its package test runs the packed program
#                on each of the others too. A native target's tests run on
#                this machine's own processor, so its package test runs the
#                packed program under qemu-user on each one named.
#   emulator     the command that runs the target's programs here, as each
#                of those processors: qemu-user's emulator, or for Windows
#                wine64 or cmake/wine32-under-qemu, which runs the 32-bit
#                Wine under qemu-i386
#   cost         how long the target's suite takes, relative to the other
#                targets', as CTest's COST of the test that builds and tests
#                it, so that CTest starts the longest first; "-" for a
#                target that gives none
#   description  what the target is, as its preset shows it
#   packages     the Debian packages that build the target and run its
#                tests here, the compiler's first
#
# The table is a variable of the directory that includes this file, so each
# directory that reads it includes it, unless one above it already did: a
# toolchain file includes it for the whole project, and in a native build
# the tests and the checks each include it.
include_guard(DIRECTORY)
# Run as a script (below), it sets the policies a project of this CMake
# has, as cmake -P sets none.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_policy(VERSION 3.25)
endif()

set(swap_demo_targets
    "linux-x86_64   | x86_64   | -                       | amd64    | qemu64         | qemu-x86_64   | -    | Linux on x86_64 | g++ qemu-user"
    "linux-i686     | i686     | i686-linux-gnu          | i386     | pentium2       | qemu-i386     | -    | Linux on 32-bit x86 | g++-i686-linux-gnu qemu-user"
    "linux-armhf    | armv7l   | arm-linux-gnueabihf     | armhf    | cortex-a8      | qemu-arm      | -    | Linux on 32-bit ARM (hard float) | g++-arm-linux-gnueabihf qemu-user"
    "linux-armel    | armv5tel | arm-linux-gnueabi       | armel    | arm926 arm1176 | qemu-arm      | -    | Linux on 32-bit ARM from ARMv5TE on (soft float) | g++-arm-linux-gnueabi qemu-user"
    "linux-aarch64  | aarch64  | aarch64-linux-gnu       | arm64    | cortex-a53     | qemu-aarch64  | -    | Linux on 64-bit ARM | g++-aarch64-linux-gnu qemu-user"
    "linux-s390x    | s390x    | s390x-linux-gnu         | s390x    | -              | qemu-s390x    | -    | Linux on 64-bit IBM Z, big-endian | g++-s390x-linux-gnu qemu-user"
    "linux-ppc64le  | ppc64le  | powerpc64le-linux-gnu   | ppc64el  | power8         | qemu-ppc64le  | -    | Linux on 64-bit POWER, little-endian, from POWER8 on | g++-powerpc64le-linux-gnu qemu-user"
    "linux-riscv64  | riscv64  | riscv64-linux-gnu       | riscv64  | sifive-u54     | qemu-riscv64  | -    | Linux on 64-bit RISC-V, RV64GC | g++-riscv64-linux-gnu qemu-user"
    "linux-mipsel   | mipsel   | mipsel-linux-gnu        | mipsel   | 24Kf           | qemu-mipsel   | -    | Linux on 32-bit MIPS, little-endian, from MIPS32 release 2 on | g++-mipsel-linux-gnu qemu-user"
    "linux-mips64el | mips64el | mips64el-linux-gnuabi64 | mips64el | 5KEf           | qemu-mips64el | -    | Linux on 64-bit MIPS, little-endian, from MIPS64 release 2 on | g++-mips64el-linux-gnuabi64 qemu-user"
    "windows-i686   | x86      | i686-w64-mingw32        | -        | -              | wine32-under-qemu | 1000 | Windows on 32-bit x86 (mingw-w64) | g++-mingw-w64-i686 qemu-user wine64 wine32:i386"
    "windows-x86_64 | AMD64    | x86_64-w64-mingw32      | -        | -              | wine64        | -    | Windows on x86_64 (mingw-w64) | g++-mingw-w64-x86-64 wine64")

# The processors that the release has an .rpm for, of their targets'
# .tar.gz (packaging/swap_demo_release/rpm_packages.py), as rpm names them,
# which are the processors' own names: those that Fedora, RHEL and openSUSE
# all ship. riscv64 and 32-bit ARM are left to the .tar.gz: Fedora ships
# neither in its main repositories (its ARMv7 ended with Fedora 36, its
# riscv64 is a port of its own), RHEL neither, and openSUSE ships them as
# ports alone. i686 is left out too: openSUSE's 32-bit x86 is i586, and the
# program's baseline is the i686.
set(swap_demo_rpm_processors x86_64 aarch64 ppc64le s390x)

# The shipping target, the program's real one: the one that ./run-tests
# --quick builds, as its source's code for Windows is compiled by no native
# build.
set(swap_demo_shipping_target windows-i686)

# swap_demo_target(NAME [OPTIONAL]): sets SWAP_DEMO_TARGET_PROCESSOR,
# SWAP_DEMO_TARGET_TRIPLET, SWAP_DEMO_TARGET_DEBIAN, SWAP_DEMO_TARGET_CPU (a
# list), SWAP_DEMO_TARGET_EMULATOR, SWAP_DEMO_TARGET_COST,
# SWAP_DEMO_TARGET_DESCRIPTION, SWAP_DEMO_TARGET_PACKAGES (a list),
# SWAP_DEMO_TARGET_RUN_PACKAGES (the packages but the compiler's, as "P, Q")
# and SWAP_DEMO_TARGET_TOOLCHAIN (the toolchain file, empty for a native
# target) from NAME's row. With OPTIONAL, a name the table lacks sets nothing
# instead of stopping.
function(swap_demo_target name)
    set(columns PROCESSOR TRIPLET DEBIAN CPU EMULATOR COST DESCRIPTION PACKAGES)
    foreach(row IN LISTS swap_demo_targets)
        string(REPLACE "|" ";" fields "${row}")
        list(TRANSFORM fields STRIP)
        list(POP_FRONT fields target)
        if(target STREQUAL name)
            foreach(column IN LISTS columns)
                list(POP_FRONT fields SWAP_DEMO_TARGET_${column})
            endforeach()
            separate_arguments(SWAP_DEMO_TARGET_CPU)
            separate_arguments(SWAP_DEMO_TARGET_PACKAGES)
            set(SWAP_DEMO_TARGET_RUN_PACKAGES ${SWAP_DEMO_TARGET_PACKAGES})
            list(POP_FRONT SWAP_DEMO_TARGET_RUN_PACKAGES)
            list(JOIN SWAP_DEMO_TARGET_RUN_PACKAGES ", " SWAP_DEMO_TARGET_RUN_PACKAGES)
            set(SWAP_DEMO_TARGET_TOOLCHAIN "")
            if(EXISTS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.cmake)
                set(SWAP_DEMO_TARGET_TOOLCHAIN ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${name}.cmake)
            endif()
            foreach(column IN LISTS columns ITEMS RUN_PACKAGES TOOLCHAIN)
                set(SWAP_DEMO_TARGET_${column} "${SWAP_DEMO_TARGET_${column}}" PARENT_SCOPE)
            endforeach()
            return()
        endif()
    endforeach()
    if(NOT ARGV1 STREQUAL "OPTIONAL")
        message(FATAL_ERROR "no target ${name} in ${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    endif()
endfunction()

# The targets' names, in the table's order.
function(swap_demo_target_names out)
    set(names)
    foreach(row IN LISTS swap_demo_targets)
        string(REGEX MATCH "^[^ |]+" name "${row}")
        list(APPEND names ${name})
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# The preset of this machine's own target, linux-PROCESSOR, the processor as
# uname -m names it, which is what CMake takes for a native build's
# CMAKE_SYSTEM_PROCESSOR. The table need not have a row for it.
function(swap_demo_native_preset out)
    cmake_host_system_information(RESULT processor QUERY OS_PLATFORM)
    set(${out} linux-${processor} PARENT_SCOPE)
endfunction()

# The Debian architecture of each .deb, in the table's order.
function(swap_demo_debian_architectures out)
    swap_demo_target_names(names)
    set(architectures)
    foreach(name IN LISTS names)
        swap_demo_target(${name})
        if(NOT SWAP_DEMO_TARGET_DEBIAN STREQUAL "-")
            list(APPEND architectures ${SWAP_DEMO_TARGET_DEBIAN})
        endif()
    endforeach()
    set(${out} ${architectures} PARENT_SCOPE)
endfunction()

# Every preset that ./package builds and packs: each target's own, then
# each .deb's.
function(swap_demo_package_presets out)
    swap_demo_target_names(names)
    swap_demo_debian_architectures(debian_presets)
    list(TRANSFORM debian_presets PREPEND deb-)
    set(${out} ${names} ${debian_presets} PARENT_SCOPE)
endfunction()

# The target a package preset builds: deb-ARCH builds the target whose .deb
# is for ARCH.
function(swap_demo_preset_target preset out)
    if(preset MATCHES "^deb-(.+)$")
        swap_demo_target_names(names)
        foreach(name IN LISTS names)
            swap_demo_target(${name})
            if(SWAP_DEMO_TARGET_DEBIAN STREQUAL CMAKE_MATCH_1)
                set(${out} ${name} PARENT_SCOPE)
                return()
            endif()
        endforeach()
        message(FATAL_ERROR "no target has a .deb for ${CMAKE_MATCH_1}")
    endif()
    set(${out} ${preset} PARENT_SCOPE)
endfunction()

# The suites' own presets, which CMakePresets.json writes by hand as they
# are no target's, in its order: release, the native tree of the shipping
# program's build type that also holds the checks of the whole project,
# then the other suites that run-tests runs. Their names into NAMES, and
# CMakePresets.json's configure presets, as JSON, into ENTRIES if given.
function(swap_demo_suite_presets names_out)
    file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../CMakePresets.json json)
    string(JSON entries GET "${json}" configurePresets)
    string(JSON count LENGTH "${entries}")
    math(EXPR last "${count} - 1")
    set(presets)
    foreach(index RANGE ${last})
        string(JSON preset GET "${entries}" ${index} name)
        list(APPEND presets ${preset})
    endforeach()
    set(${names_out} ${presets} PARENT_SCOPE)
    if(ARGC GREATER 1)
        set(${ARGV1} "${entries}" PARENT_SCOPE)
    endif()
endfunction()

# A suite preset's C++ compiler and the package that brings it, as "COMPILER
# PACKAGE": the compiler its cache variables name, or g++, and the package
# its vendor field "swap-demo" names, or g++. Empty for a preset that is no
# suite's.
function(swap_demo_suite_preset_compiler preset out)
    swap_demo_suite_presets(presets entries)
    list(FIND presets ${preset} index)
    set(${out} "" PARENT_SCOPE)
    if(index LESS 0)
        return()
    endif()
    string(JSON compiler ERROR_VARIABLE no_compiler GET "${entries}" ${index} cacheVariables CMAKE_CXX_COMPILER)
    string(JSON package ERROR_VARIABLE no_package GET "${entries}" ${index} vendor swap-demo compilerPackage)
    if(no_compiler)
        set(compiler g++)
    endif()
    if(no_package)
        set(package g++)
    endif()
    set(${out} "${compiler} ${package}" PARENT_SCOPE)
endfunction()

# The package preset that NAME means where it names the target's processor
# or architecture as another scheme does (linux-amd64 for linux-x86_64,
# linux-arm64 for linux-aarch64, deb-aarch64 for deb-arm64), case aside;
# empty where it means none.
function(swap_demo_preset_meant name out)
    string(TOLOWER "${name}" wanted)
    swap_demo_package_presets(presets)
    foreach(preset IN LISTS presets)
        swap_demo_preset_target(${preset} target)
        swap_demo_target(${target})
        string(REGEX REPLACE "-.*" "" kind ${preset})
        string(REGEX REPLACE "^[^-]*-" "" target_processor ${target})
        string(REGEX REPLACE "-.*" "" triplet_processor "${SWAP_DEMO_TARGET_TRIPLET}")
        set(aliases)
        foreach(processor IN ITEMS ${SWAP_DEMO_TARGET_PROCESSOR} ${SWAP_DEMO_TARGET_DEBIAN} ${target_processor}
                ${triplet_processor})
            if(NOT processor STREQUAL "-")
                string(TOLOWER "${kind}-${processor}" alias)
                list(APPEND aliases ${alias})
            endif()
        endforeach()
        if(wanted IN_LIST aliases AND NOT name STREQUAL preset)
            set(${out} ${preset} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

# The presets of the targets, as cmake/target-presets.json holds them: for
# each, a configure, build and test preset of the same name, built on the
# hidden presets of cmake/base-presets.json. There are no workflow presets:
# run-tests is the one way to run a suite, as it reports each skip and what
# to install.
function(swap_demo_presets_json out)
    set(configure "[]")
    set(build "[]")
    set(test "[]")
    swap_demo_package_presets(presets)
    foreach(preset IN LISTS presets)
        swap_demo_preset_target(${preset} name)
        swap_demo_target(${name})
        string(JSON index LENGTH "${configure}")
        if(preset MATCHES "^deb-")
            set(entry "{\"name\": \"${preset}\", \"inherits\": \"deb\"}")
            string(JSON entry SET "${entry}" displayName "\"The .deb for Debian ${SWAP_DEMO_TARGET_DEBIAN}, from the ${name} build\"")
        else()
            set(entry "{\"name\": \"${preset}\", \"inherits\": \"target\"}")
            set(display_name "${SWAP_DEMO_TARGET_DESCRIPTION}")
            if(SWAP_DEMO_TARGET_TOOLCHAIN)
                string(APPEND display_name ", run by ${SWAP_DEMO_TARGET_EMULATOR}")
            endif()
            if(name STREQUAL swap_demo_shipping_target)
                string(APPEND display_name ", the shipping target")
            endif()
            string(JSON entry SET "${entry}" displayName "\"${display_name}\"")
        endif()
        if(SWAP_DEMO_TARGET_TOOLCHAIN)
            string(JSON entry SET "${entry}" toolchainFile "\"\${sourceDir}/cmake/${name}.cmake\"")
        endif()
        string(JSON configure SET "${configure}" ${index} "${entry}")
        string(JSON build SET "${build}" ${index}
            "{\"name\": \"${preset}\", \"inherits\": \"base\", \"configurePreset\": \"${preset}\"}")
        string(JSON test SET "${test}" ${index}
            "{\"name\": \"${preset}\", \"inherits\": \"base\", \"configurePreset\": \"${preset}\"}")
    endforeach()
    # The hidden presets the generated ones inherit.
    set(json "{\"version\": 6, \"include\": [\"base-presets.json\"]}")
    string(JSON json SET "${json}" configurePresets "${configure}")
    string(JSON json SET "${json}" buildPresets "${build}")
    string(JSON json SET "${json}" testPresets "${test}")
    set(${out} "${json}" PARENT_SCOPE)
endfunction()

# Run as a script, it answers the shell scripts that need the table:
#   cmake -P cmake/targets.cmake suite-presets    the suites' own presets, one a line
#   cmake -P cmake/targets.cmake shipping-target  the shipping target
#   cmake -P cmake/targets.cmake unknown-presets NAME...
#                                                 each NAME that is no preset, one a
#                                                 line, with the preset it means by
#                                                 another naming scheme, if any
#   cmake -P cmake/targets.cmake preset-rows      "PRESET TARGET native|cross PROCESSOR
#                                                 TRIPLET EMULATOR" for each package preset
#   cmake -P cmake/targets.cmake package-presets  every package preset, one a line
#   cmake -P cmake/targets.cmake native-preset    the preset of this machine's own target
#   cmake -P cmake/targets.cmake packages         the Debian packages of every target
#   cmake -P cmake/targets.cmake debian-architectures
#                                                 the Debian architecture of each .deb, one a line
#   cmake -P cmake/targets.cmake fetched-libc-architectures
#                                                 each Debian architecture whose static programs
#                                                 are linked against the C library fetched for
#                                                 it, one a line
#   cmake -P cmake/targets.cmake toolchain-systems
#                                                 the triplet of each Debian 13 system whose
#                                                 toolchain a preset builds with, one a line
#   cmake -P cmake/targets.cmake compiler PRESET...
#                                                 each preset's C++ compiler and its package,
#                                                 and "system TRIPLET" where the compiler is
#                                                 that of a Debian 13 system, one preset a line
#   cmake -P cmake/targets.cmake package-names    the file each package preset packs, one a line,
#                                                 named for the version and Debian revision
#                                                 that cmake/version.cmake reads, then the
#                                                 .rpm made of each .tar.gz that has one
#   cmake -P cmake/targets.cmake rpm-processors   the processors that have an .rpm, one a line
#   cmake -P cmake/targets.cmake presets-json     the presets, as JSON
#   cmake -P cmake/targets.cmake write-presets    the same, into cmake/target-presets.json
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    # message() writes to standard error; the answer goes to standard output.
    function(answer text)
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${text}")
    endfunction()

    # Reads, into the caller's scope, the row of PRESET's target and what
    # its toolchain file sets: the compiler, the system and the processor. A
    # native build's are this machine's own, the processor as uname -m names
    # it, which is what CMake takes for a native build too. The toolchain
    # file sees SWAP_DEMO_DEBIAN_PACKAGE as a .deb's preset sets it
    # (cmake/base-presets.json).
    macro(read_toolchain preset)
        swap_demo_preset_target("${preset}" target)
        swap_demo_target(${target})
        set(SWAP_DEMO_DEBIAN_PACKAGE OFF)
        if(preset MATCHES "^deb-")
            set(SWAP_DEMO_DEBIAN_PACKAGE ON)
        endif()
        set(CMAKE_CXX_COMPILER g++)
        set(CMAKE_SYSTEM_NAME ${CMAKE_HOST_SYSTEM_NAME})
        cmake_host_system_information(RESULT CMAKE_SYSTEM_PROCESSOR QUERY OS_PLATFORM)
        if(SWAP_DEMO_TARGET_TOOLCHAIN)
            set(CMAKE_TOOLCHAIN_FILE ${SWAP_DEMO_TARGET_TOOLCHAIN})
            include(${SWAP_DEMO_TARGET_TOOLCHAIN})
        endif()
    endmacro()

    # PRESET's C++ compiler and the package that brings it, as "COMPILER
    # PACKAGE", followed by " system TRIPLET" where the compiler is that
    # triplet's of the Debian 13 system that
    # packaging/swap_demo_release/toolchain_system.py makes instead, which says
    # where it is; PACKAGE is then still the target's row's, which the target's
    # .deb is built with. A function of its own, as package_name below is.
    function(preset_compiler preset out)
        swap_demo_suite_preset_compiler(${preset} line)
        if(line)
            set(${out} "${line}" PARENT_SCOPE)
            return()
        endif()
        read_toolchain(${preset})
        list(GET SWAP_DEMO_TARGET_PACKAGES 0 package)
        set(line "${CMAKE_CXX_COMPILER} ${package}")
        if(SWAP_DEMO_TOOLCHAIN_SYSTEM_TRIPLET)
            string(APPEND line " system ${SWAP_DEMO_TOOLCHAIN_SYSTEM_TRIPLET}")
        endif()
        set(${out} "${line}" PARENT_SCOPE)
    endfunction()


    # Answers the values that VARIABLE takes in the toolchain files of the
    # presets given, each once, one a line, in their order. Each is read by
    # a function of its own, so that what one toolchain file sets never
    # reaches another preset.
    function(toolchain_value preset variable out)
        read_toolchain(${preset})
        set(${out} "${${variable}}" PARENT_SCOPE)
    endfunction()
    function(answer_toolchain_values variable)
        set(values)
        foreach(preset IN LISTS ARGN)
            toolchain_value(${preset} ${variable} value)
            list(APPEND values ${value})
        endforeach()
        list(REMOVE_DUPLICATES values)
        list(JOIN values "\n" text)
        answer("${text}")
    endfunction()

    # Each name given that is no preset, one a line, followed by the preset
    # it means where it names one by another naming scheme.
    function(unknown_presets out)
        swap_demo_suite_presets(suite_presets)
        swap_demo_package_presets(package_presets)
        set(unknown)
        foreach(name IN LISTS ARGN)
            if(NOT name IN_LIST suite_presets AND NOT name IN_LIST package_presets)
                swap_demo_preset_meant("${name}" meant)
                string(STRIP "${name} ${meant}" line)
                list(APPEND unknown "${line}")
            endif()
        endforeach()
        set(${out} "${unknown}" PARENT_SCOPE)
    endfunction()

    # The file PRESET's tree packs: a .tar.gz or a .zip named as
    # CMakeLists.txt names it (CPACK_PACKAGE_FILE_NAME), from the system and
    # processor of the target's toolchain file, or a .deb named as CPack
    # names one, from its Debian architecture. A function of its own, so that
    # what one toolchain file sets never reaches another preset's name.
    function(package_name preset version revision out)
        read_toolchain(${preset})
        if(preset MATCHES "^deb-")
            set(file_name swap-demo_${version}-${revision}_${SWAP_DEMO_TARGET_DEBIAN}.deb)
        elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
            set(file_name swap-demo-${version}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}.zip)
        else()
            set(file_name swap-demo-${version}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}.tar.gz)
        endif()
        set(${out} ${file_name} PARENT_SCOPE)
    endfunction()
    set(action "${CMAKE_ARGV3}")
    # The arguments after the action.
    set(action_arguments)
    if(CMAKE_ARGC GREATER 4)
        math(EXPR last "${CMAKE_ARGC} - 1")
        foreach(argument RANGE 4 ${last})
            list(APPEND action_arguments "${CMAKE_ARGV${argument}}")
        endforeach()
    endif()
    if(action STREQUAL "suite-presets")
        swap_demo_suite_presets(presets)
        list(JOIN presets "\n" text)
        answer("${text}")
    elseif(action STREQUAL "shipping-target")
        answer("${swap_demo_shipping_target}")
    elseif(action STREQUAL "unknown-presets")
        unknown_presets(unknown ${action_arguments})
        if(unknown)
            list(JOIN unknown "\n" text)
            answer("${text}")
        endif()
    elseif(action STREQUAL "preset-rows")
        swap_demo_package_presets(presets)
        set(lines)
        foreach(preset IN LISTS presets)
            swap_demo_preset_target(${preset} target)
            swap_demo_target(${target})
            set(cross native)
            if(SWAP_DEMO_TARGET_TOOLCHAIN)
                set(cross cross)
            endif()
            list(APPEND lines "${preset} ${target} ${cross} ${SWAP_DEMO_TARGET_PROCESSOR} ${SWAP_DEMO_TARGET_TRIPLET} ${SWAP_DEMO_TARGET_EMULATOR}")
        endforeach()
        list(JOIN lines "\n" text)
        answer("${text}")
    elseif(action STREQUAL "package-presets")
        swap_demo_package_presets(presets)
        list(JOIN presets "\n" text)
        answer("${text}")
    elseif(action STREQUAL "native-preset")
        swap_demo_native_preset(preset)
        answer("${preset}")
    elseif(action STREQUAL "packages")
        swap_demo_target_names(names)
        set(packages)
        foreach(name IN LISTS names)
            swap_demo_target(${name})
            list(APPEND packages ${SWAP_DEMO_TARGET_PACKAGES})
        endforeach()
        list(REMOVE_DUPLICATES packages)
        list(JOIN packages "\n" text)
        answer("${text}")
    elseif(action STREQUAL "debian-architectures")
        swap_demo_debian_architectures(architectures)
        list(JOIN architectures "\n" text)
        answer("${text}")
    elseif(action STREQUAL "fetched-libc-architectures")
        # The Debian architecture whose C library, as
        # packaging/swap_demo_release/architecture_packages.py fetches it, each target's
        # static programs link (cmake/linux-common.cmake).
        swap_demo_target_names(names)
        answer_toolchain_values(SWAP_DEMO_FETCHED_LIBC_ARCH ${names})
    elseif(action STREQUAL "toolchain-systems")
        swap_demo_package_presets(presets)
        answer_toolchain_values(SWAP_DEMO_TOOLCHAIN_SYSTEM_TRIPLET ${presets})
    elseif(action STREQUAL "compiler")
        # One run answers for every preset a caller needs, as each run of
        # cmake costs a process start.
        if(NOT action_arguments)
            message(FATAL_ERROR "usage: cmake -P ${CMAKE_CURRENT_LIST_FILE} compiler PRESET...")
        endif()
        unknown_presets(unknown ${action_arguments})
        if(unknown)
            message(FATAL_ERROR "no such preset: ${unknown}")
        endif()
        set(lines)
        foreach(name IN LISTS action_arguments)
            preset_compiler("${name}" line)
            list(APPEND lines "${line}")
        endforeach()
        list(JOIN lines "\n" text)
        answer("${text}")
    elseif(action STREQUAL "package-names")
        include(${CMAKE_CURRENT_LIST_DIR}/version.cmake)
        swap_demo_version(version)
        swap_demo_debian_revision(${version} revision)
        swap_demo_package_presets(presets)
        set(names)
        set(rpms)
        foreach(preset IN LISTS presets)
            package_name(${preset} ${version} ${revision} name)
            list(APPEND names ${name})
            if(name MATCHES "-Linux-([^-]+)\\.tar\\.gz$" AND CMAKE_MATCH_1 IN_LIST swap_demo_rpm_processors)
                list(APPEND rpms swap-demo-${version}-${revision}.${CMAKE_MATCH_1}.rpm)
            endif()
        endforeach()
        list(JOIN names "\n" text)
        if(rpms)
            list(JOIN rpms "\n" rpm_text)
            string(APPEND text "\n${rpm_text}")
        endif()
        answer("${text}")
    elseif(action STREQUAL "rpm-processors")
        list(JOIN swap_demo_rpm_processors "\n" text)
        answer("${text}")
    elseif(action STREQUAL "presets-json")
        swap_demo_presets_json(json)
        answer("${json}")
    elseif(action STREQUAL "write-presets")
        swap_demo_presets_json(json)
        file(WRITE ${CMAKE_CURRENT_LIST_DIR}/target-presets.json "${json}\n")
    else()
        message(FATAL_ERROR "usage: cmake -P ${CMAKE_CURRENT_LIST_FILE} suite-presets|shipping-target|unknown-presets NAME...|preset-rows|package-presets|native-preset|packages|debian-architectures|fetched-libc-architectures|toolchain-systems|compiler PRESET...|package-names|presets-json|write-presets")
    endif()
endif()
