# Emulated boards behind the USB seam, compiled only with OSTREL_EMULATION: boards,
# links, FPGA modules, I2C chips, the emulated chip base and the registry of board
# profiles. No family: each family's chip sits in its own directory and files itself.
if(OSTREL_EMULATION)
  add_library(ostrel_emulation STATIC
    ${CMAKE_CURRENT_LIST_DIR}/EmulatedUsbDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EmulatedBus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpiFlash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GpifLink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/I2cPeripherals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MonitorModules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChipModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChipRegistry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ChipHandle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluggedUsbDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fx3Board.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluggedFx3Board.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fx3BootLoader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluggedFx3BootLoader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpalKellyModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FpgaAdcDac.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluggedOpalKellyModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EmulatedLibraryDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EmulatedCamera.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluggedCamera.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibraryBackend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EmulationTypes.cpp
  )
  target_link_libraries(ostrel_emulation PUBLIC ostrel_usb ostrel_caer kestrum_core)
endif()
