# cmake -DALONE=<a|b|...> -P units_in_batches.cmake: fails when an engine unit is compiled outside
# its library's unity batches without one of the reasons below. A unit alone parses every header
# again (a few seconds each on a two-core build); a name clash with a batch neighbour is mended in
# the source, not by a skip.
cmake_minimum_required(VERSION 3.25)

set(KEPT_ALONE
  src/ostrel/util/asio_src.cpp           # Asio's and Beast's compiled functions
  src/ostrel/util/ssl/asio_ssl_src.cpp   # the TLS layer's, a library of its own
  src/ostrel/util/pyrandom.cpp           # -ffp-contract=off: seeded draws repeat to the bit
  src/ostrel/world/crater.cpp            # -ffp-contract=off: the crater's box lists
  src/ostrel/platform/desktop_x11.cpp    # kept from the shortcuts' Xlib macros
  <build>/src/proto/webcast.pb.cc        # generated
)
string(REPLACE "|" ";" alone "${ALONE}")
set(unexpected "")
foreach(unit ${alone})
  if(NOT unit IN_LIST KEPT_ALONE)
    list(APPEND unexpected "${unit}")
  endif()
endforeach()
if(unexpected)
  list(JOIN unexpected "\n  " text)
  message(FATAL_ERROR "Compiled outside their unity batches:\n  ${text}")
endif()
list(LENGTH alone n)
message(STATUS "${n} units alone, each for its reason")
