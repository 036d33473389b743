# Puts the shipped configuration beside the program only where none is there yet: the streamer's
# own config.json (and what the program writes into it) survives every rebuild.
#   cmake -DSRC=<shipped file> -DDST=<installed file> -P copy_if_missing.cmake
if(NOT EXISTS "${DST}")
  file(COPY_FILE "${SRC}" "${DST}")
endif()
