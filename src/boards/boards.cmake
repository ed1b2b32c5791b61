# Board classes and what they share.
target_sources(ostrel_usb PRIVATE ${CMAKE_CURRENT_LIST_DIR}/common/FxTreeTolvaneEndpoint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/motherboard/MotherBoard.cpp)
target_link_libraries(ostrel_usb PUBLIC ostrel_tolvane)
