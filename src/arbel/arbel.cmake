# Arbel chip family: event records and supply readings, the configuration records, their
# validation and translation into register and memory writes, the SPI link and the chip
# module on the board link, the model and its worker, the graph nodes on the event
# variants and the neuron-state sink.
ostrel_family_library(arbel
  SOURCES Configuration.cpp Translation.cpp ArbelTypes.cpp Spi.cpp LinkDecoding.cpp
          TolvaneModule.cpp ArbelModel.cpp NeuronStateSink.cpp ArbelNodes.cpp ArbelNodeTypes.cpp
  LINKS kestrum_core ostrel_graph ostrel_util ostrel_tolvane ostrel_chip)

# The dev kit's daughter board (its ADC's readings), its discoverer on USB, and the
# named node that shows the chip's spikes to the visualiser.
ostrel_family_library(arbel_devkit
  SOURCES ArbelDaughterBoard.cpp ArbelStreamNodes.cpp ArbelKitTypes.cpp
  LINKS arbel ostrel_motherboard)
