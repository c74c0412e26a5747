# The build with clang's libc++ (HUB_LIBCXX, preset libcxx): the standard library macOS ships,
# whose headers include less than libstdc++'s, so a missing #include shows here first. C libraries
# link as they are; the C++ libraries Debian builds against libstdc++ do not, so {fmt} is used
# header-only and GoogleTest is built from its sources.
if(NOT HUB_LIBCXX)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "HUB_LIBCXX needs clang (the libcxx preset uses clang++-19)")
endif()
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-stdlib=libc++>)
add_link_options(-stdlib=libc++)

# {fmt} header-only, under the name the libraries link.
find_path(HUB_FMT_INCLUDE_DIR fmt/format.h REQUIRED)
add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${HUB_FMT_INCLUDE_DIR})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)

# GoogleTest and GoogleMock from Debian's sources (package googletest); they name their targets
# GTest::gtest, GTest::gmock, … as find_package(GTest) does.
function(hub_libcxx_googletest)
  set(HUB_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest's sources (package googletest)")
  if(NOT EXISTS "${HUB_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "${HUB_GOOGLETEST_SOURCE_DIR} holds no GoogleTest sources (install googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${HUB_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endfunction()
