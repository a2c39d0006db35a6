# Runs msndump on the fixture mission and compares its output with the
# expected text, in a scratch folder of its own:
#   cmake -DMSNDUMP=... -DDATA=... -P run_fixture.cmake
execute_process(COMMAND mktemp -d /tmp/veltaro-msndump.XXXXXX
                OUTPUT_VARIABLE scratch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "no scratch folder")
endif()
set(out ${scratch}/oak.dump.txt)
execute_process(
  COMMAND ${MSNDUMP} --media ${DATA} --aircraft P51D=aircraft/trainer/trainer.sm fields/oak
  OUTPUT_FILE ${out}
  RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${out} ${DATA}/fields/oak.expected.txt
                RESULT_VARIABLE diff)
file(REMOVE_RECURSE ${scratch})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "msndump answered ${rc}")
endif()
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "msndump output differs from ${DATA}/fields/oak.expected.txt")
endif()
