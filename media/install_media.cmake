# Copies the data set (cmake -DSRC=<media folder> -DBIN=<program folder> -P).
# bin/media is the program's default read-write root: the files a person
# changes or removes there (an aircraft saved in the workshop, a deleted
# one) are theirs. A list beside the copy (bin/media/.installed-media) keeps,
# for every file this script installed, the time stamps of the shipped file
# and of the copy it made; a copy whose time stamp is no longer the one it
# was made with was changed by the program or the person and is left as it
# is, a copy that is gone stays gone, and only a copy nobody touched is
# brought up to date when the shipped file changes. Files that the program
# writes into bin/media (logs, caches, _temp.mis) are left alone.
set(dest ${BIN}/media)
set(list ${dest}/.installed-media)
file(MAKE_DIRECTORY ${dest})
if(EXISTS ${list})
  file(STRINGS ${list} lines)
  foreach(line IN LISTS lines)
    # <shipped stamp>|<copy stamp>|<relative path>
    if(line MATCHES "^([^|]*)\\|([^|]*)\\|(.+)$")
      string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_3}" id)
      set(shipped_${id} "${CMAKE_MATCH_1}")
      set(copied_${id} "${CMAKE_MATCH_2}")
    endif()
  endforeach()
endif()
file(GLOB_RECURSE files RELATIVE ${SRC} LIST_DIRECTORIES false ${SRC}/*)
set(out "")
set(kept 0)
foreach(rel IN LISTS files)
  if(rel STREQUAL "CMakeLists.txt" OR rel STREQUAL "install_media.cmake" OR rel MATCHES "^program/")
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "${rel}" id)
  set(src ${SRC}/${rel})
  set(dst ${dest}/${rel})
  file(TIMESTAMP ${src} s "%s" UTC)
  get_filename_component(folder ${dst} DIRECTORY)
  if(DEFINED copied_${id})
    set(rs "${shipped_${id}}")
    set(rd "${copied_${id}}")
    if(EXISTS ${dst})
      file(TIMESTAMP ${dst} d "%s" UTC)
      if(d STREQUAL rd AND NOT s STREQUAL rs)
        file(COPY ${src} DESTINATION ${folder})
        file(TIMESTAMP ${dst} rd "%s" UTC)
        set(rs ${s})
      elseif(NOT d STREQUAL rd)
        math(EXPR kept "${kept} + 1")
      endif()
    endif()
    string(APPEND out "${rs}|${rd}|${rel}\n")
  elseif(NOT EXISTS ${dst})
    file(COPY ${src} DESTINATION ${folder})
    file(TIMESTAMP ${dst} d "%s" UTC)
    string(APPEND out "${s}|${d}|${rel}\n")
  else()
    # A copy made before the list was kept: the same bytes are taken as
    # installed, other bytes as the person's own.
    file(SHA1 ${src} a)
    file(SHA1 ${dst} b)
    file(TIMESTAMP ${dst} d "%s" UTC)
    if(a STREQUAL b)
      string(APPEND out "${s}|${d}|${rel}\n")
    else()
      string(APPEND out "${s}|changed|${rel}\n")
      math(EXPR kept "${kept} + 1")
    endif()
  endif()
endforeach()
# Entries of files no longer shipped are forgotten.
file(WRITE ${list}.new "${out}")
file(RENAME ${list}.new ${list})
if(kept GREATER 0)
  message(STATUS "Data set: ${kept} file(s) of ${dest} changed since they were installed are kept as they are")
endif()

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
