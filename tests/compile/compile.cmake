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
ostrel_declaration_check(row)
ostrel_declaration_check(row_missing "theTableHasNoRowOfThisName")
ostrel_declaration_check(row_missing_in_one "theTableHasNoRowOfThisName")
ostrel_declaration_check(row_or_call)
ostrel_declaration_check(row_or_call_missing "resetRegisters.* is not a member of|no member named .resetRegisters")
ostrel_declaration_check(row_or_call_twice "theTableServesTheCallUnderTwoNames")
ostrel_declaration_check(parameters)
ostrel_declaration_check(parameters_unnamed "a function row names each parameter a caller passes")
ostrel_declaration_check(parameters_too_many "a function row names each parameter a caller passes")
ostrel_declaration_check(parameters_keyword "a parameter name is one Python identifier, no keyword and not self")
ostrel_declaration_check(parameters_twice "a parameter name stands once in its row")
ostrel_declaration_check(constructor_unnamed "a constructor row names each of its parameters")

# Link protocols: each case of ProtocolChecks.cpp is compiled alone; a protocol that
# misses a piece must fail with one error naming that piece.
set(_protocol_checks ${CMAKE_CURRENT_LIST_DIR}/ProtocolChecks.cpp)
function(ostrel_protocol_check NAME)
  if(ARGN)
    add_test(NAME protocols.${NAME}
             COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DSOURCE=${_protocol_checks}
                     -DINCLUDE=${PROJECT_SOURCE_DIR}/src -DCASE=${NAME} "-DEXPECTED=${ARGN}"
                     -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ExpectOneError.cmake)
  else()
    add_test(NAME protocols.${NAME}
             COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -I${PROJECT_SOURCE_DIR}/src
                     -DCASE_${NAME} ${_protocol_checks})
  endif()
endfunction()

ostrel_protocol_check(words)
ostrel_protocol_check(packets)
ostrel_protocol_check(no_protocol "chip family: no Protocol")
ostrel_protocol_check(no_unit "link protocol: no unitOf")
ostrel_protocol_check(send_without_replies "link protocol: no send(channel, events, Replies&)")
ostrel_protocol_check(no_resolve "link protocol: Replies has no resolve")
ostrel_protocol_check(no_route "chip family: no routeValues")
ostrel_protocol_check(no_input_bytes "word protocol: no F::inputWordBytes")
ostrel_protocol_check(no_extension "word protocol: no F::inputExtension")
ostrel_protocol_check(no_output_bytes "word protocol: no F::outputWordBytes")
ostrel_protocol_check(no_output_min_bytes "word protocol: no F::outputWordMinBytes")
ostrel_protocol_check(no_encode "word protocol: no F::encode")
ostrel_protocol_check(no_decode "word protocol: no F::decode")
ostrel_protocol_check(decode_of_other_words "word protocol: no F::decode")
