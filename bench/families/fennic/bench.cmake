# fennic's instances of the chip codec and configuration benchmarks (the generic parts
# are in bench/), each beside mirel's in one program.
add_executable(fennic_codec_bench ${CMAKE_CURRENT_LIST_DIR}/FennicCodecBench.cpp)
target_include_directories(fennic_codec_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(fennic_codec_bench PRIVATE fennic mirel benchmark::benchmark benchmark::benchmark_main)
add_executable(fennic_configuration_bench ${CMAKE_CURRENT_LIST_DIR}/FennicConfigurationBench.cpp)
target_include_directories(fennic_configuration_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                           ${PROJECT_SOURCE_DIR}/tests/cpp)
target_link_libraries(fennic_configuration_bench PRIVATE fennic mirel benchmark::benchmark benchmark::benchmark_main)

if(OSTREL_EMULATION)
  # The chip path (emulated chip to a buffer node) of fennic and of mirel, in one run.
  add_executable(fennic_chip_bench ${CMAKE_CURRENT_LIST_DIR}/FennicChipBench.cpp)
  target_include_directories(fennic_chip_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                             ${PROJECT_SOURCE_DIR}/tests/families/fennic ${PROJECT_SOURCE_DIR}/tests/families/mirel
                             ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(fennic_chip_bench PRIVATE fennic_chip fennic_emulation mirel_chip mirel_emulation ostrel_board_common
                        benchmark::benchmark benchmark::benchmark_main)
endif()
