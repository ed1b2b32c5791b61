# Shared value types and validators.
target_sources(kestrum_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Array.cpp ${CMAKE_CURRENT_LIST_DIR}/UtilTypes.cpp)
