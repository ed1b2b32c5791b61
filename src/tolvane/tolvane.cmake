# The board link: packets and their pool, queues, the hub and dispatch, the reader/writer.
add_library(ostrel_tolvane STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PacketBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacketDispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacketQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Tolvane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TolvaneReaderWriter.cpp
)
target_link_libraries(ostrel_tolvane PUBLIC kestrum_core Threads::Threads)
set_target_properties(ostrel_tolvane PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_sources(ostrel PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../bindings/KestrumTolvane.cpp)
target_link_libraries(ostrel PRIVATE ostrel_tolvane)
if(OSTREL_BUILD_TESTS)
  # The test build binds the link fixture board, reached through a test server.
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../bindings/KestrumTolvane.cpp
                              PROPERTIES COMPILE_DEFINITIONS OSTREL_TEST_FIXTURES)
endif()
