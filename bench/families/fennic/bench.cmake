# fennic's instances of the chip codec and configuration benchmarks (the generic parts
# are in bench/), each beside mirel's in one program.
add_executable(fennic_codec_bench ${CMAKE_CURRENT_LIST_DIR}/FennicCodecBench.cpp)
target_include_directories(fennic_codec_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(fennic_codec_bench PRIVATE fennic mirel benchmark::benchmark benchmark::benchmark_main)
add_executable(fennic_configuration_bench ${CMAKE_CURRENT_LIST_DIR}/FennicConfigurationBench.cpp)
target_include_directories(fennic_configuration_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                           ${PROJECT_SOURCE_DIR}/tests/families/mirel)
target_link_libraries(fennic_configuration_bench PRIVATE fennic mirel benchmark::benchmark benchmark::benchmark_main)
