# Every folder that holds tests must be added by a CMakeLists.txt: a folder left out (or whose
# CMakeLists.txt went missing) would otherwise drop its tests without a word.
#
# hub_unregistered_test_folders(<out> <root> <registered>...): the folders under <root>/tests and
# <root>/tools (relative to <root>, sorted) that hold a *_test.cpp or a CMakeLists.txt but are
# not among the <registered> absolute folders.
function(hub_unregistered_test_folders out root)
  file(GLOB_RECURSE found LIST_DIRECTORIES false
    ${root}/tests/*_test.cpp ${root}/tests/CMakeLists.txt
    ${root}/tools/*_test.cpp ${root}/tools/CMakeLists.txt)
  set(missing "")
  foreach(file IN LISTS found)
    get_filename_component(folder ${file} DIRECTORY)
    if(NOT folder IN_LIST ARGN)
      file(RELATIVE_PATH rel ${root} ${folder})
      list(APPEND missing ${rel})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES missing)
  list(SORT missing)
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

# The source folders of every add_subdirectory below <dir>, <dir> included.
function(hub_added_folders out dir)
  set(all ${dir})
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    hub_added_folders(below ${sub})
    list(APPEND all ${below})
  endforeach()
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

# Stops the configuration when a test folder is not added.
function(hub_check_test_folders)
  hub_added_folders(added ${PROJECT_SOURCE_DIR})
  hub_unregistered_test_folders(missing ${PROJECT_SOURCE_DIR} ${added})
  if(missing)
    list(JOIN missing ", " names)
    message(FATAL_ERROR "Test folders that no CMakeLists.txt adds: ${names}. "
                        "Add each with add_subdirectory (and give it a CMakeLists.txt).")
  endif()
endfunction()
