# Declarations checked by the compiler: each case of DeclarationChecks.cpp is compiled
# alone; the refused ones must fail with the member-count message.
set(_declaration_checks ${CMAKE_CURRENT_LIST_DIR}/DeclarationChecks.cpp)
function(ostrel_declaration_check NAME)
  add_test(NAME declarations.${NAME}
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -I${PROJECT_SOURCE_DIR}/src
                   -DCASE_${NAME} ${_declaration_checks})
  if(ARGN)
    set_tests_properties(declarations.${NAME} PROPERTIES PASS_REGULAR_EXPRESSION "${ARGN}")
  endif()
endfunction()

ostrel_declaration_check(complete)
ostrel_declaration_check(except)
ostrel_declaration_check(missing "decomposes into 3 elements")
ostrel_declaration_check(except_missing "decomposes into 3 elements")
ostrel_declaration_check(template_missing "decomposes into 2 elements")
ostrel_declaration_check(repeated)
ostrel_declaration_check(repeated_missing "decomposes into 3 elements")
ostrel_declaration_check(enum_values)
ostrel_declaration_check(enum_values_unnamed "lists a value that names no enumerator")
