"""corvex1's rows of bench/run.py: (cores, program, arguments, arguments with --quick), and the aims."""
RUNS = [
    ("2", "corvex1_configuration_bench", "", "--benchmark_filter=BM_Binary"),
    ("2,3", "corvex1_board_bench", "", ""),
    ("2", "corvex1_board_bench.py", "", "--repeats 1"),
]
AIMS = [
    ("corvex1_board_bench.py", "get_configuration \\+ apply_configuration", "<= 200 ms"),
]
