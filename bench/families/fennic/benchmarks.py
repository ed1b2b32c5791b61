"""fennic's rows of bench/run.py: (cores, program, arguments, arguments with --quick), and the aims.
Its programs run mirel's benchmarks beside fennic's: the two share the design, so the figures should agree."""
RUNS = [
    ("2,3", "fennic_chip_bench", "", ""),
    ("2", "fennic_configuration_bench", "", "--benchmark_filter=BM_Validate|BM_Translate|BM_Binary"),
    ("2", "fennic_codec_bench", "", ""),
    ("2", "mirel_decode_bench.py", "--family mirel fennic", "--family mirel fennic --count 1000 --repeats 1"),
    ("2,3,4,5", "fennic_devkit_bench.py", "", "--events 10000 --repeats 1 --layers 1"),
]
AIMS = []
