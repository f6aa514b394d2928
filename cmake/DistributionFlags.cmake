# Release builds (and so the Debian package) are hardened as the distribution builds its
# packages: dpkg-buildflags' CPPFLAGS, CXXFLAGS and LDFLAGS with every hardening feature this
# dpkg knows (DEB_BUILD_MAINT_OPTIONS=hardening=+all unless the environment says otherwise):
# the stack protector, _FORTIFY_SOURCE, read-only relocations bound at load time (RELRO and
# BIND_NOW), format checks; and control-flow protection (-fcf-protection, CET) and stack clash
# protection where the compiler has them. The optimisation level and debug information stay the
# build type's. Cross builds and machines without dpkg-buildflags keep the plain flags.
option(VELMORA_DISTRIBUTION_FLAGS "Harden Release builds with dpkg-buildflags' flags" ON)
if(NOT VELMORA_DISTRIBUTION_FLAGS OR NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR MSVC
   OR CMAKE_CROSSCOMPILING)
    return()
endif()
find_program(VELMORA_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT VELMORA_DPKG_BUILDFLAGS)
    message(STATUS "dpkg-buildflags not found: Release build without the distribution's hardening")
    return()
endif()

set(maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
if(maint_options STREQUAL "")
    set(maint_options "hardening=+all")
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    # From the source folder, so that its -ffile-prefix-map maps this tree to "." and the
    # binaries do not depend on where the tree was checked out.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${maint_options}
                            ${VELMORA_DPKG_BUILDFLAGS} --get ${kind}
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g)$")
    if(kind STREQUAL "LDFLAGS")
        add_link_options(${flags})
    else()
        add_compile_options(${flags})
    endif()
    list(APPEND VELMORA_DISTRIBUTION_FLAG_LIST ${flags})
endforeach()

# Flags this dpkg does not give yet, added where the compiler has them: control-flow protection
# and stack clash protection (each large stack frame touched page by page, so that a grown stack
# cannot jump over the guard page).
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fcf-protection VELMORA_HAS_CF_PROTECTION)
check_cxx_compiler_flag(-fstack-clash-protection VELMORA_HAS_STACK_CLASH_PROTECTION)
foreach(flag cf-protection stack-clash-protection)
    string(TOUPPER "${flag}" name)
    string(REPLACE "-" "_" name "${name}")
    if(VELMORA_HAS_${name})
        add_compile_options(-f${flag})
        list(APPEND VELMORA_DISTRIBUTION_FLAG_LIST -f${flag})
    endif()
endforeach()
list(REMOVE_DUPLICATES VELMORA_DISTRIBUTION_FLAG_LIST)
list(JOIN VELMORA_DISTRIBUTION_FLAG_LIST " " shown)
message(STATUS "Distribution flags: ${shown}")
