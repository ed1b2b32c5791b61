"""corvex2's rows of bench/run.py: (cores, program, arguments, arguments with --quick), and the aims."""
RUNS = [
    ("2", "corvex2_configuration_bench", "", "--benchmark_filter=BM_Validate|BM_Binary"),
    ("2", "corvex2_configuration_bench.py", "", "--repeats 1"),
    ("2,3", "corvex2_board_bench", "", ""),
    ("2,3,4,5", "corvex2_served_bench.py", "", "--repeats 1 --seconds 0.05"),
]
AIMS = [
    ("corvex2_configuration_bench.py", "^to_json", "<= 1000 ms"),
    ("corvex2_configuration_bench.py", "^from_json", "<= 2000 ms"),
    ("corvex2_configuration_bench.py", "every synapse tag", "<= 500 ms"),
    ("corvex2_configuration_bench.py", "peak resident set", "<= 1024 MiB"),
    ("corvex2_served_bench.py", "nothing changed", "<= 300 ms"),
    ("corvex2_served_bench.py", "output words polled", ">= 300 k words/s"),
]
