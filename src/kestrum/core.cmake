# Reflection, serialization and the object core shared by both modules.
add_library(kestrum_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/wire/BoxedPtr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wire/ByteStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meta/SnakeCase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/meta/TypeInfo.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wire/JsonState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node/KestrumTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/remote/RPCFuture.cpp
)
target_include_directories(kestrum_core PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(kestrum_core PUBLIC ostrel_channel cereal::cereal Threads::Threads)
target_include_directories(kestrum_core SYSTEM PUBLIC ${RAPIDJSON_INCLUDE_DIR})
