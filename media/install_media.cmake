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
# The settings template, with its roots relative to the start folder turned
# into the copied data set's full path. The program makes a working settings
# file from the copy beside it when its own is missing or damaged.
file(READ ${SRC}/program/veltaro.ini text)
string(REPLACE "=media/" "=${BIN}/media/" text "${text}")
set(template ${BIN}/veltaro.ini.template)
if(NOT EXISTS ${template})
  file(WRITE ${template} "${text}")
else()
  file(READ ${template} installed)
  if(NOT installed STREQUAL text)
    file(WRITE ${template} "${text}")
  endif()
endif()
# The settings file is the user's: made from the template only where none
# exists, never replaced (a newer template must not wipe saved settings).
set(ini ${BIN}/veltaro.ini)
if(NOT EXISTS ${ini})
  file(WRITE ${ini} "${text}")
endif()
