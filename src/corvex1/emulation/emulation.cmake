# The emulated corvex1 board behind the camera library's emulated back end (compiled only
# with OSTREL_EMULATION), and its handle for Python.
add_library(ostrel_corvex1_emulation STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EmulatedCorvex1Board.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PluggedCorvex1Board.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Corvex1EmulationTypes.cpp
)
target_link_libraries(ostrel_corvex1_emulation PUBLIC ostrel_emulation ostrel_corvex1)
set_target_properties(ostrel_corvex1_emulation PROPERTIES POSITION_INDEPENDENT_CODE ON)
