# mirel's instances of the chip codec and configuration benchmarks (the generic parts are in bench/).
set(mirel_bench_dir ${CMAKE_CURRENT_LIST_DIR})

add_executable(mirel_configuration_bench ${mirel_bench_dir}/MirelConfigurationBench.cpp)
target_include_directories(mirel_configuration_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench
                           ${PROJECT_SOURCE_DIR}/tests/families/mirel)
target_link_libraries(mirel_configuration_bench PRIVATE mirel benchmark::benchmark benchmark::benchmark_main)

add_executable(mirel_codec_bench ${mirel_bench_dir}/MirelCodecBench.cpp)
target_include_directories(mirel_codec_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(mirel_codec_bench PRIVATE mirel benchmark::benchmark benchmark::benchmark_main)
