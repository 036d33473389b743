# ccache in front of every compile, with a cache folder it can write. Its own (CCACHE_DIR, else
# under XDG_CACHE_HOME or the home folder) is shared by every clone of the user's; where that cannot
# be written (a read-only home, HOME unset and the account's home missing, a cache path under a
# file) every compile would fail "Failed to create directory", so the build tree gets one of its own.
# ccache is asked where its folders are (as the compiles will see them: the configure's environment)
# and a scratch file is written there to know.
function(ostrel_use_ccache)
  set(own_folder "")
  set(writable TRUE)
  foreach(key cache_dir temporary_dir)
    execute_process(COMMAND "${CCACHE_PROGRAM}" --get-config ${key}
      OUTPUT_VARIABLE folder RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT rc EQUAL 0 OR folder STREQUAL "")
      set(writable FALSE)
      break()
    endif()
    string(RANDOM LENGTH 8 tag)
    set(probe "${folder}/.velmora-write-probe-${tag}")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}"
      RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    if(made EQUAL 0)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E touch "${probe}"
        RESULT_VARIABLE made OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(made EQUAL 0 AND EXISTS "${probe}")
      file(REMOVE "${probe}")
    else()
      set(writable FALSE)
      break()
    endif()
  endforeach()
  if(NOT writable)
    message(STATUS "ccache cannot write its cache folder (${folder}): the build tree's ccache/ is used")
    set(own_folder "CCACHE_DIR=${CMAKE_BINARY_DIR}/ccache" "CCACHE_TEMPDIR=${CMAKE_BINARY_DIR}/ccache/tmp")
  endif()
  # ccache takes precompiled headers only with these sloppiness settings. The base folder makes
  # the paths of this checkout relative, so two clones of the tree share their cached objects.
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND}" -E env
    "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
    "CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}" ${own_folder} "${CCACHE_PROGRAM}" PARENT_SCOPE)
  # The syntax-only form's launcher calls ccache itself: it is given the same cache folder.
  set(OSTREL_CCACHE_ENV ${own_folder} PARENT_SCOPE)
endfunction()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  ostrel_use_ccache()
endif()
