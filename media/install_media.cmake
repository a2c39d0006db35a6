# Copies the data set (cmake -DSRC=<media folder> -DBIN=<program folder> -P).
# Files already copied with the same time stamp are skipped; files that the
# program writes into bin/media (logs, caches, _temp.mis) are left alone.
file(COPY ${SRC}/ DESTINATION ${BIN}/media
     PATTERN CMakeLists.txt EXCLUDE
     PATTERN install_media.cmake EXCLUDE
     PATTERN program EXCLUDE)

# Beside the program: replaced only when the shipped file is newer, so the
# settings and bindings that the program saves survive a rebuild.
foreach(name keyboard.inp LoadSplashScreen.png)
  if(EXISTS ${SRC}/program/${name} AND (NOT EXISTS ${BIN}/${name} OR ${SRC}/program/${name} IS_NEWER_THAN ${BIN}/${name}))
    file(COPY ${SRC}/program/${name} DESTINATION ${BIN})
  endif()
endforeach()
set(ini ${BIN}/veltaro.ini)
if(NOT EXISTS ${ini} OR ${SRC}/program/veltaro.ini IS_NEWER_THAN ${ini})
  file(READ ${SRC}/program/veltaro.ini text)
  # The template's roots are relative to the start folder; the copy names
  # the copied data set by its full path.
  string(REPLACE "=media/" "=${BIN}/media/" text "${text}")
  file(WRITE ${ini} "${text}")
endif()
