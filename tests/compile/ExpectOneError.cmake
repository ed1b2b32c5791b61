# Compiles one case of a check file and passes when the compiler refuses it with exactly
# one error, whose text holds EXPECTED (cmake -DCOMPILER=... -DSOURCE=... -DINCLUDE=...
# -DCASE=... -DEXPECTED=... -P ExpectOneError.cmake).
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${INCLUDE} -DCASE_${CASE} ${SOURCE}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(result EQUAL 0)
  message(FATAL_ERROR "case ${CASE} compiled; it should not")
endif()
string(REGEX MATCHALL "error:" errors "${out}")
list(LENGTH errors count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "case ${CASE}: ${count} errors, one expected:\n${out}")
endif()
string(FIND "${out}" "${EXPECTED}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "case ${CASE}: the error does not say \"${EXPECTED}\":\n${out}")
endif()
