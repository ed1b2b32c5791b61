# fennic's instance of the chip codec benchmarks (the generic parts are in bench/), run
# beside mirel's in one program.
add_executable(fennic_codec_bench ${CMAKE_CURRENT_LIST_DIR}/FennicCodecBench.cpp)
target_include_directories(fennic_codec_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(fennic_codec_bench PRIVATE fennic mirel benchmark::benchmark benchmark::benchmark_main)
