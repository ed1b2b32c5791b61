# Emulated boards behind the USB seam, compiled only with OSTREL_EMULATION.
if(OSTREL_EMULATION)
  add_library(ostrel_emulation STATIC
    ${CMAKE_CURRENT_LIST_DIR}/EmulatedUsbDevice.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EmulatedBus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SpiFlash.cpp
    ${CMAKE_CURRENT_LIST_DIR}/GpifLink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/I2cPeripherals.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MonitorModules.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fx3Board.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Mirel2Chip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluggedFx3Board.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Fx3BootLoader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluggedFx3BootLoader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/OpalKellyModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FpgaAdcDac.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluggedOpalKellyModule.cpp
    ${CMAKE_CURRENT_LIST_DIR}/EmulatedCamera.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PluggedCamera.cpp
  )
  target_link_libraries(ostrel_emulation PUBLIC ostrel_usb ostrel_caer mirel2)
  target_link_libraries(ostrel_bindings PUBLIC ostrel_emulation)
  # The private submodule ostrel._emulation.
  target_sources(ostrel_bindings PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../bindings/KestrumEmulation.cpp)
  if(OSTREL_BUILD_TESTS)
    # The test build binds the peripheral fixture board, reached through a test server.
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../bindings/KestrumEmulation.cpp
                                PROPERTIES COMPILE_DEFINITIONS OSTREL_TEST_FIXTURES)
  endif()
endif()
