# Store, messages, dispatcher, ZeroMQ transport and nodes.
find_package(cppzmq CONFIG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LOG4CPP REQUIRED IMPORTED_TARGET log4cpp)

target_sources(kestrum_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Dispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DispatcherWorkers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ElementWorkers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Forks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Invoker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KestrumNode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageSerialization.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PeerText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NodeInput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZMQTransport.cpp
)
target_link_libraries(kestrum_core PUBLIC cppzmq PkgConfig::LOG4CPP)
