# mirel2b's instance of the codec benchmark (the generic part is in bench/).
add_executable(mirel2b_codec_bench ${CMAKE_CURRENT_LIST_DIR}/Mirel2bCodecBench.cpp)
target_include_directories(mirel2b_codec_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(mirel2b_codec_bench PRIVATE mirel2b benchmark::benchmark benchmark::benchmark_main)

add_executable(mirel2b_configuration_bench ${CMAKE_CURRENT_LIST_DIR}/Mirel2bConfigurationBench.cpp)
target_include_directories(mirel2b_configuration_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                           ${PROJECT_SOURCE_DIR}/tests/families/cnn)
target_link_libraries(mirel2b_configuration_bench PRIVATE mirel2b_config benchmark::benchmark benchmark::benchmark_main)

if(OSTREL_EMULATION)
  # A mirel2b chip's output from the emulated chip to a buffer node, beside the link alone.
  add_executable(mirel2b_chip_bench ${CMAKE_CURRENT_LIST_DIR}/Mirel2bChipBench.cpp)
  target_include_directories(mirel2b_chip_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                             ${PROJECT_SOURCE_DIR}/tests/families/mirel2b ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(mirel2b_chip_bench PRIVATE mirel2b_testboard mirel2b_emulation benchmark::benchmark
                        benchmark::benchmark_main)
endif()
