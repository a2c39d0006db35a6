# Runs datadump on the default data and compares its output with the
# expected text, in a scratch folder of its own:
#   cmake -DDATADUMP=... -DMEDIA=... -DEXPECTED=... -P run_media.cmake
execute_process(COMMAND mktemp -d /tmp/veltaro-datadump.XXXXXX
                OUTPUT_VARIABLE scratch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "no scratch folder")
endif()
set(out ${scratch}/media-lists.txt)
execute_process(COMMAND ${DATADUMP} ${MEDIA} aircraft fields OUTPUT_FILE ${out} RESULT_VARIABLE rc)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${out} ${EXPECTED} RESULT_VARIABLE diff)
file(READ ${out} got)
file(REMOVE_RECURSE ${scratch})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "datadump answered ${rc}")
endif()
if(NOT diff EQUAL 0)
  message(FATAL_ERROR "datadump output differs from ${EXPECTED}:\n${got}")
endif()
