# Shared value types and validators.
add_library(ostrel_util STATIC ${CMAKE_CURRENT_LIST_DIR}/Array.cpp ${CMAKE_CURRENT_LIST_DIR}/UtilTypes.cpp)
target_link_libraries(ostrel_util PUBLIC kestrum_core)
