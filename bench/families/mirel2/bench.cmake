# mirel2's instances of the chip benchmarks (the generic parts are in bench/).
set(mirel2_bench_dir ${CMAKE_CURRENT_LIST_DIR})

# A chip family's codec and configuration benchmarks: generic ones in ChipCodecBench.hpp
# and ChipConfigurationBench.hpp, the family's instance and workloads in its own file.
add_executable(mirel2_codec_bench ${mirel2_bench_dir}/Mirel2CodecBench.cpp)
target_include_directories(mirel2_codec_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(mirel2_codec_bench PRIVATE mirel2 benchmark::benchmark benchmark::benchmark_main)

add_executable(mirel2_configuration_bench ${mirel2_bench_dir}/Mirel2ConfigurationBench.cpp)
target_include_directories(mirel2_configuration_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                           ${PROJECT_SOURCE_DIR}/tests/families/cnn)
target_link_libraries(mirel2_configuration_bench PRIVATE mirel2 benchmark::benchmark benchmark::benchmark_main)

if(OSTREL_EMULATION)
  # A mirel2 chip's output from the emulated chip to a buffer node, beside the link alone.
  add_executable(mirel2_chip_bench ${mirel2_bench_dir}/Mirel2ChipBench.cpp)
  target_include_directories(mirel2_chip_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                             ${PROJECT_SOURCE_DIR}/tests/families/mirel2 ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(mirel2_chip_bench PRIVATE mirel2 mirel2_emulation ostrel_board_common benchmark::benchmark
                        benchmark::benchmark_main)
endif()
