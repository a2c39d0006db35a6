# Runs layoutdump on the fixture layout and compares its output with the
# expected text, in a scratch folder of its own:
#   cmake -DLAYOUTDUMP=... -DDATA=... -P run_fixture.cmake
execute_process(COMMAND mktemp -d /tmp/veltaro-layoutdump.XXXXXX
                OUTPUT_VARIABLE scratch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "no scratch folder")
endif()
set(out ${scratch}/GUITestScreen.dump.txt)
execute_process(COMMAND ${LAYOUTDUMP} ${DATA}/GUILayout.mpf GUITestScreen OUTPUT_FILE ${out} RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${out} ${DATA}/GUITestScreen.dump.txt
                RESULT_VARIABLE diff)
file(REMOVE_RECURSE ${scratch})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "layoutdump answered ${rc}")
endif()
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "layoutdump output differs from ${DATA}/GUITestScreen.dump.txt")
endif()
