# corvex2's instance of the configuration benchmark (the generic part is in bench/).
add_executable(corvex2_configuration_bench ${CMAKE_CURRENT_LIST_DIR}/Corvex2ConfigurationBench.cpp)
target_include_directories(corvex2_configuration_bench PRIVATE ${PROJECT_SOURCE_DIR}/bench)
target_link_libraries(corvex2_configuration_bench PRIVATE ostrel_corvex2 benchmark::benchmark benchmark::benchmark_main)

if(OSTREL_EMULATION)
  # The device words, packing and setConfig into the emulated stack.
  add_executable(corvex2_board_bench ${CMAKE_CURRENT_LIST_DIR}/Corvex2BoardBench.cpp)
  target_link_libraries(corvex2_board_bench PRIVATE ostrel_corvex2_boards ostrel_corvex2_emulation
    benchmark::benchmark benchmark::benchmark_main)
endif()
