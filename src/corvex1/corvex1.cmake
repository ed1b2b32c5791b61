# Corvex1 chip family: the configuration and bias records, the bias currents, the
# events and their named graph nodes; the board on the camera library layer (its
# interface, the FPGA generators, the model and its discoverer).
ostrel_family_library(ostrel_corvex1
  SOURCES Corvex1Configuration.cpp Corvex1Parameter.cpp LinearBias.cpp Corvex1Nodes.cpp
          Corvex1Types.cpp Corvex1Wrapper.cpp FpgaGenerators.cpp Corvex1Model.cpp
          Corvex1BoardTypes.cpp
  LINKS ostrel_graph ostrel_caer ostrel_device_info ostrel_util)
# The bias table's currents are single-precision steps taken one at a time.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/LinearBias.cpp PROPERTIES COMPILE_OPTIONS -ffp-contract=off)
