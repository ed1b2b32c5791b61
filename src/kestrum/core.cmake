# Reflection, serialization and the object core shared by both modules.
add_library(kestrum_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/BoxedPtr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ByteStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SnakeCase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TypeInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JsonState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote/RPCFuture.cpp
)
target_include_directories(kestrum_core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(kestrum_core PUBLIC ostrel_channel cereal::cereal Threads::Threads)
target_include_directories(kestrum_core SYSTEM PUBLIC ${RAPIDJSON_INCLUDE_DIR})
