# Fails unless nm -D lists exactly the 24 Pictomatch_ exports among the library's defined dynamic symbols.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY} (package binutils)")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[0-9a-fA-F]* *([A-Za-z]) (.+)$" _ "${line}")
  set(kind "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  # Text, data and BSS symbols are what a caller can bind.
  if(kind MATCHES "^[TDBRVWi]$")
    list(APPEND names "${name}")
  endif()
endforeach()
list(SORT names)
set(expected
  Pictomatch_AbortLoadQueue Pictomatch_AbortSearchQueue Pictomatch_AddLoadWork Pictomatch_AddLoadWorkBitmapHandle
  Pictomatch_AddSearchWork Pictomatch_Compare Pictomatch_CreateLoadQueue Pictomatch_CreateObject
  Pictomatch_CreateObjectFromBitmapHandle Pictomatch_CreateObjectFromMemory Pictomatch_CreateSearchQueue
  Pictomatch_FreeLoadQueue Pictomatch_FreeLoadQueueResult Pictomatch_FreeObject Pictomatch_FreeResult
  Pictomatch_FreeSearchQueue Pictomatch_FreeSearchQueueResult Pictomatch_OpenCLFree Pictomatch_OpenCLGetPlatform
  Pictomatch_OpenCLGetPlatformDevice Pictomatch_OpenCLInit Pictomatch_OpenCLPerformSearch
  Pictomatch_OpenCLSetSearchFor Pictomatch_OpenCLSetSearchIn)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ.\nexpected: ${expected}\nfound:    ${names}")
endif()
message(STATUS "exactly the 24 Pictomatch_ exports")
