# Configures the project for arm64 macOS 13 on Debian, so that the if(APPLE) branches are taken:
# clang 19 compiles against libc++ 19 and macOS's C headers, Zig's Mach-O linker links. scripts/macos
# prepares the folder this reads (HUB_MACOS_ENV, build/macos-env); see the README.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 22.0)  # Darwin 22 is macOS 13
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(CMAKE_OSX_ARCHITECTURES arm64)
set(CMAKE_OSX_DEPLOYMENT_TARGET 13.0)

if(NOT HUB_MACOS_ENV)
  set(HUB_MACOS_ENV "$ENV{HUB_MACOS_ENV}")
endif()
if(NOT EXISTS "${HUB_MACOS_ENV}/sdk/include")
  message(FATAL_ERROR "HUB_MACOS_ENV (${HUB_MACOS_ENV}) holds no prepared macOS headers: run scripts/macos")
endif()
# try_compile projects read this file again; they need the folder too.
set(ENV{HUB_MACOS_ENV} "${HUB_MACOS_ENV}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES HUB_MACOS_ENV)

set(CMAKE_C_COMPILER clang-19)
set(CMAKE_CXX_COMPILER clang++-19)
set(CMAKE_C_COMPILER_TARGET arm64-apple-macos13)
set(CMAKE_CXX_COMPILER_TARGET arm64-apple-macos13)
set(CMAKE_OSX_SYSROOT "${HUB_MACOS_ENV}/sdk")

# No header of the build machine: libc++'s (its site configuration with Apple's availability rules
# on), clang's own, then macOS's C headers in the order Zig searches them.
set(_sdk "${HUB_MACOS_ENV}/sdk/include")
set(_includes
  "-nostdinc" "-isystem ${_sdk}/aarch64-macos.13-none" "-isystem ${_sdk}/any-macos.13-any"
  "-isystem ${_sdk}/any-macos-any")
string(JOIN " " CMAKE_C_FLAGS_INIT "-isystem /usr/lib/llvm-19/lib/clang/19/include" ${_includes})
string(JOIN " " CMAKE_CXX_FLAGS_INIT "-nostdinc++ -isystem ${HUB_MACOS_ENV}/cxx -isystem /usr/lib/llvm-19/include/c++/v1"
  "-isystem /usr/lib/llvm-19/lib/clang/19/include" ${_includes})

set(CMAKE_AR "${HUB_MACOS_ENV}/bin/ar" CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB "${HUB_MACOS_ENV}/bin/ranlib" CACHE FILEPATH "" FORCE)
foreach(lang C CXX)
  set(CMAKE_${lang}_LINK_EXECUTABLE
    "${HUB_MACOS_ENV}/bin/link <CMAKE_${lang}_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
endforeach()

# Libraries, headers and packages from the prepared prefix only (a Homebrew-like one); no framework
# is there, so find_package(OpenGL) and the like find nothing.
set(CMAKE_FIND_ROOT_PATH "${HUB_MACOS_ENV}/deps")
set(CMAKE_PREFIX_PATH "${HUB_MACOS_ENV}/deps")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${HUB_MACOS_ENV}/deps/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Test programs cannot run here, so their tests are listed when ctest runs (on a Mac), not after
# they are linked.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
