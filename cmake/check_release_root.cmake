# Stops with an error unless HUB_ROOT_PEM is the PEM of ISRG Root X1 as published (1939 bytes),
# the one root the release build trusts. BuildSettings.cmake includes it for the release
# flavour; `cmake -DHUB_ROOT_PEM=FILE -P cmake/check_release_root.cmake` runs it alone.
set(_isrg_root_x1_sha256 "22b557a27055b33606b6559f37703928d3e4ad79f110b407d04986e1843543d1")
if(NOT EXISTS "${HUB_ROOT_PEM}")
  message(FATAL_ERROR "Root certificate ${HUB_ROOT_PEM} not found")
endif()
file(SIZE "${HUB_ROOT_PEM}" _root_size)
file(SHA256 "${HUB_ROOT_PEM}" _root_sha256)
if(NOT _root_size EQUAL 1939 OR NOT _root_sha256 STREQUAL _isrg_root_x1_sha256)
  message(FATAL_ERROR "${HUB_ROOT_PEM} is not the ISRG Root X1 certificate the release build "
                      "trusts (${_root_size} bytes, SHA-256 ${_root_sha256})")
endif()
