# corvex1's instance of the configuration benchmark (the generic part is in bench/).
add_executable(corvex1_configuration_bench ${CMAKE_CURRENT_LIST_DIR}/Corvex1ConfigurationBench.cpp)
target_include_directories(corvex1_configuration_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(corvex1_configuration_bench PRIVATE ostrel_corvex1 benchmark::benchmark benchmark::benchmark_main)

if(OSTREL_EMULATION)
  # The board's event and configuration paths against the emulated board.
  add_executable(corvex1_board_bench ${CMAKE_CURRENT_LIST_DIR}/Corvex1BoardBench.cpp)
  target_link_libraries(corvex1_board_bench PRIVATE ostrel_corvex1 ostrel_corvex1_emulation benchmark::benchmark
                        benchmark::benchmark_main)
endif()
