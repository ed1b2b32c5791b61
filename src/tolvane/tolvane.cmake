# The board link: packets and their pool, queues, the hub and dispatch, the reader/writer.
add_library(ostrel_tolvane STATIC
  ${CMAKE_CURRENT_LIST_DIR}/PacketBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacketDispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacketQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PacketSlabs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReadBlocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReceivedQueue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReplyInbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrderedReplyInbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModuleChannel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Tolvane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TolvaneReaderWriter.cpp
  # The reader/writer over an Opal Kelly module's pipes.
  ${CMAKE_CURRENT_LIST_DIR}/OkReaderWriter.cpp
  # The I2C master, its peripheral drivers and the monitor modules.
  ${CMAKE_CURRENT_LIST_DIR}/LinkPacketDispatcher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modules/I2cMaster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modules/MonitorModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modules/Cluster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modules/AtisModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/adc/Ads1119.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dac/Dac7678.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor/Ina226.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TolvaneTypes.cpp
)
target_link_libraries(ostrel_tolvane PUBLIC kestrum_core Threads::Threads PRIVATE ostrel_util)
set_target_properties(ostrel_tolvane PROPERTIES POSITION_INDEPENDENT_CODE ON)
