# Store, messages, dispatcher, ZeroMQ transport and nodes.
find_package(cppzmq CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LOG4CPP REQUIRED IMPORTED_TARGET log4cpp)

target_sources(kestrum_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/node/Dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node/DispatcherWorkers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workers/ElementWorkers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node/Invoker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node/KestrumNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base/Log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wire/MessageSerialization.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base/PeerText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node/NodeInput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node/PendingCalls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node/Store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport/ZMQTransport.cpp
)
target_link_libraries(kestrum_core PUBLIC cppzmq PkgConfig::LOG4CPP)
