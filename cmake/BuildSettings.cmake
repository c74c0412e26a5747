# Build constants of the hub. The release flavour talks to the vendor's service and trusts
# ISRG Root X1, kept in resources/ and checked here; the development flavour talks to the local
# service on 127.0.0.1 and trusts a root generated into the build tree at configure time (never
# committed).
set(HUB_FLAVOUR "release" CACHE STRING "release or development")
set_property(CACHE HUB_FLAVOUR PROPERTY STRINGS release development)

set(HUB_TOKEN_PREFIX "qn_" CACHE STRING "Three-character prefix of service tokens")
set(HUB_APP_ID "com.quenlari.hub" CACHE STRING "Application identifier")

# Development keys (the local service's certificate, the bundle-signing pair of the
# code-signing stand-in) are made in every flavour: tests and tools use them.
include(DevPki)

if(HUB_FLAVOUR STREQUAL "release")
  set(_origin "https://api.quenlari.com/")
  set(_root "${PROJECT_SOURCE_DIR}/resources/isrg-root-x1.pem")
elseif(HUB_FLAVOUR STREQUAL "development")
  set(_origin "https://127.0.0.1:8443/")
  set(_root "${HUB_DEV_PKI_DIR}/root.pem")
else()
  message(FATAL_ERROR "HUB_FLAVOUR must be release or development")
endif()
set(HUB_SERVICE_ORIGIN "${_origin}" CACHE STRING "Service origin written into the built-in configuration")
set(HUB_EXPECTED_ORIGIN "${_origin}" CACHE STRING "Origin the client insists on, with its trailing slash")
set(HUB_ROOT_PEM "${_root}" CACHE FILEPATH "The one trusted root certificate (PEM)")
set(HUB_SIGNING_PUBLIC_KEY "${HUB_DEV_PKI_DIR}/signing.pub" CACHE FILEPATH
    "Ed25519 public key (PEM) that the code-signing stand-in trusts")

# Platform tools: the macOS ones where they exist, otherwise the stand-ins built from tools/platform.
if(APPLE)
  set(_tools_dir "/usr/bin")
else()
  set(_tools_dir "${CMAKE_BINARY_DIR}/tools/platform")
endif()
set(HUB_TOOL_HDIUTIL "${_tools_dir}/hdiutil" CACHE FILEPATH "")
set(HUB_TOOL_DITTO "${_tools_dir}/ditto" CACHE FILEPATH "")
set(HUB_TOOL_CODESIGN "${_tools_dir}/codesign" CACHE FILEPATH "")
set(HUB_TOOL_OPEN "${_tools_dir}/open" CACHE FILEPATH "")
if(APPLE)
  set(_opener "/usr/bin/open")
else()
  set(_opener "/usr/bin/xdg-open")
endif()
set(HUB_URL_OPENER "${_opener}" CACHE FILEPATH "Program that hands an address to the browser")

if(NOT EXISTS "${HUB_ROOT_PEM}")
  message(FATAL_ERROR "Root certificate ${HUB_ROOT_PEM} not found")
endif()
# The release build trusts exactly one root, whatever file the cache names: a changed or
# substituted file stops the configuration.
if(HUB_FLAVOUR STREQUAL "release")
  include(check_release_root)
endif()
