# The syntax-only form (scripts/check-forms): every unit is parsed, nothing is compiled or linked.
# Its launcher calls ccache itself, with the cache folder cmake/ccache.cmake chose (included first).
option(OSTREL_SYNTAX_ONLY "Only parse each unit; objects and programs are left empty" OFF)
if(OSTREL_SYNTAX_ONLY)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND}" -E env ${OSTREL_CCACHE_ENV}
    "${CMAKE_CURRENT_LIST_DIR}/syntax-only" compile)
  set(CMAKE_CXX_LINKER_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/syntax-only" link)
endif()
