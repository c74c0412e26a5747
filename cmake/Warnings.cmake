# Every target links hub_warnings: the same strict warnings everywhere, as errors.
add_library(hub_warnings INTERFACE)
target_compile_options(hub_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror)
