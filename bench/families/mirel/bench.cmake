# mirel's instances of the chip codec and configuration benchmarks (the generic parts are in bench/).
set(mirel_bench_dir ${CMAKE_CURRENT_LIST_DIR})

add_executable(mirel_configuration_bench ${mirel_bench_dir}/MirelConfigurationBench.cpp)
target_include_directories(mirel_configuration_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                           ${PROJECT_SOURCE_DIR}/tests/cpp)
target_link_libraries(mirel_configuration_bench PRIVATE mirel benchmark::benchmark benchmark::benchmark_main)

add_executable(mirel_codec_bench ${mirel_bench_dir}/MirelCodecBench.cpp)
target_include_directories(mirel_codec_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(mirel_codec_bench PRIVATE mirel benchmark::benchmark benchmark::benchmark_main)

if(OSTREL_EMULATION)
  # A mirel chip's output from the emulated chip to a buffer node, beside the link alone;
  # the chip module's packing and decoding on one core.
  add_executable(mirel_chip_bench ${mirel_bench_dir}/MirelChipBench.cpp)
  target_include_directories(mirel_chip_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                             ${PROJECT_SOURCE_DIR}/tests/families/mirel ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(mirel_chip_bench PRIVATE mirel_chip mirel_emulation ostrel_board_common
                        benchmark::benchmark benchmark::benchmark_main)
endif()
