# Fails when a built or installed binary has an empty or relative run-path entry: the loader reads such an
# entry against the current folder, so the program would load libraries from wherever it was started.
# Only absolute folders and $ORIGIN-based ones are accepted.
find_program(READELF readelf)
if(NOT READELF)
  message(FATAL_ERROR "readelf is missing (package binutils)")
endif()

set(prefix "${BINARY_DIR}/runpath-install")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BINARY_DIR}" --prefix "${prefix}"
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install into ${prefix} failed:\n${err}")
endif()

set(binaries
  "${BINARY_DIR}/bin/glintwatch" "${BINARY_DIR}/bin/pmfind" "${BINARY_DIR}/bin/libpictomatch.so"
  "${prefix}/bin/glintwatch" "${prefix}/bin/pmfind" "${prefix}/lib/libpictomatch.so")
set(failures "")
foreach(binary IN LISTS binaries)
  if(NOT EXISTS "${binary}")
    string(APPEND failures "${binary}: missing (build glintwatch, pmfind and pictomatch first)\n")
    continue()
  endif()
  execute_process(COMMAND ${READELF} -d "${binary}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    string(APPEND failures "${binary}: readelf -d failed\n")
    continue()
  endif()
  string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[([^]]*)\\]" "\\1" path "${entry}")
    string(REPLACE ":" ";" folders "${path}")
    # Looked for in the text: a CMake list loop skips empty elements.
    if(path STREQUAL "" OR path MATCHES "^:|::|:$")
      string(APPEND failures "${binary}: empty run-path entry in '${path}'\n")
    endif()
    foreach(folder IN LISTS folders)
      if(NOT folder MATCHES "^(/|\\$ORIGIN(/|$)|\\$\\{ORIGIN\\}(/|$))")
        string(APPEND failures "${binary}: relative run-path entry '${folder}' in '${path}'\n")
      endif()
    endforeach()
  endforeach()
endforeach()
file(REMOVE_RECURSE "${prefix}")
if(failures)
  message(FATAL_ERROR "run paths that search the current folder:\n${failures}")
endif()
