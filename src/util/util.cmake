# Shared value types, validators and the bounded reader of files.
add_library(ostrel_util STATIC ${CMAKE_CURRENT_LIST_DIR}/Array.cpp ${CMAKE_CURRENT_LIST_DIR}/Output.cpp ${CMAKE_CURRENT_LIST_DIR}/UtilTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegularFile.cpp)
target_link_libraries(ostrel_util PUBLIC kestrum_core)
