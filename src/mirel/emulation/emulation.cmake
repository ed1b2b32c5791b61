# The emulated chip of mirel's boards is the mirel design's (src/mireldesign/emulation);
# mirel adds the test board's self-test module and profile, and binds the handles for the
# private submodule _emulation.
include(${PROJECT_SOURCE_DIR}/src/mireldesign/emulation/emulation.cmake)
add_library(mirel_emulation_types STATIC ${CMAKE_CURRENT_LIST_DIR}/MirelEmulationTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TestBoard.cpp)
target_link_libraries(mirel_emulation_types PUBLIC mireldesign_emulation)
set_target_properties(mirel_emulation_types PROPERTIES POSITION_INDEPENDENT_CODE ON)
