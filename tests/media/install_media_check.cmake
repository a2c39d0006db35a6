# Checks the copying of the data set beside the program, in a scratch
# folder: cmake -DSRC=<media folder> -DSCRIPT=<install_media.cmake> -P
execute_process(COMMAND mktemp -d /tmp/veltaro-install.XXXXXX OUTPUT_VARIABLE bin OUTPUT_STRIP_TRAILING_WHITESPACE)
function(fail text)
  file(REMOVE_RECURSE ${bin})
  message(FATAL_ERROR "${text}")
endfunction()

execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${SRC} -DBIN=${bin} -P ${SCRIPT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  fail("the copy failed")
endif()
foreach(f media/Strings.mpf media/GUI/GUILayout.mpf media/fields/Clover/clover.sm keyboard.inp veltaro.ini
          veltaro.ini.template LoadSplashScreen.png)
  if(NOT EXISTS ${bin}/${f})
    fail("${f} was not copied")
  endif()
endforeach()
foreach(f media/CMakeLists.txt media/install_media.cmake media/program)
  if(EXISTS ${bin}/${f})
    fail("${f} should stay out of the data")
  endif()
endforeach()
foreach(f veltaro.ini veltaro.ini.template)
  file(READ ${bin}/${f} ini)
  string(FIND "${ini}" "Media=${bin}/media/" at)
  if(at EQUAL -1)
    fail("${f} does not name the copied data: ${ini}")
  endif()
endforeach()

# Another copy keeps the settings the program saved.
function(copy_again_keeps saved when)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${SRC} -DBIN=${bin} -P ${SCRIPT} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("the copy ${when} failed")
  endif()
  file(READ ${bin}/veltaro.ini ini)
  if(NOT ini STREQUAL saved)
    fail("saved settings were replaced ${when}: ${ini}")
  endif()
endfunction()

# Settings the program saved are newer than the template: a second copy
# keeps them, and keeps what the program wrote into the data folder.
set(saved "[Paths]\nMedia=elsewhere/\n")
file(WRITE ${bin}/veltaro.ini "${saved}")
file(WRITE ${bin}/media/Error.log "kept\n")
copy_again_keeps("${saved}" "after a save")
if(NOT EXISTS ${bin}/media/Error.log)
  fail("a file the program wrote was removed")
endif()

# A pull that touches the template makes it newer than the saved settings:
# they are kept all the same.
execute_process(COMMAND touch -d 2000-01-01 ${bin}/veltaro.ini)
copy_again_keeps("${saved}" "under a newer template")
file(REMOVE_RECURSE ${bin})
