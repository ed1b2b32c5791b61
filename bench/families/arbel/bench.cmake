# arbel's instance of the configuration benchmark (the generic part is in bench/).
add_executable(arbel_configuration_bench ${CMAKE_CURRENT_LIST_DIR}/ArbelConfigurationBench.cpp)
target_include_directories(arbel_configuration_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(arbel_configuration_bench PRIVATE arbel benchmark::benchmark benchmark::benchmark_main)

# The chip module's link paths: configuration packets, spike words, replies, readouts.
add_executable(arbel_link_bench ${CMAKE_CURRENT_LIST_DIR}/ArbelLinkBench.cpp)
target_link_libraries(arbel_link_bench PRIVATE arbel benchmark::benchmark benchmark::benchmark_main)

if(OSTREL_EMULATION)
  # An arbel chip's output from the emulated chip to a buffer node, beside the link alone.
  add_executable(arbel_chip_bench ${CMAKE_CURRENT_LIST_DIR}/ArbelChipBench.cpp)
  target_include_directories(arbel_chip_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                             ${PROJECT_SOURCE_DIR}/tests/families/arbel ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(arbel_chip_bench PRIVATE arbel arbel_emulation ostrel_board_common benchmark::benchmark
                        benchmark::benchmark_main)
endif()

# The neuron-state sink filing the chip's output.
add_executable(arbel_sink_bench ${CMAKE_CURRENT_LIST_DIR}/ArbelSinkBench.cpp)
target_link_libraries(arbel_sink_bench PRIVATE arbel benchmark::benchmark benchmark::benchmark_main)
