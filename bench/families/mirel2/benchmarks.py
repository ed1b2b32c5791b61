"""mirel2's rows of bench/run.py: (cores, program, arguments, arguments with --quick), and the aims."""
RUNS = [
    ("2", "mirel2_codec_bench", "", ""),
    ("2", "mirel2_decode_bench.py", "", "--count 1000 --repeats 1"),
    ("2", "mirel2_configuration_bench", "", "--benchmark_filter=BM_Validate|BM_Translate|BM_Binary"),
    ("2", "mirel2_configuration_bench.py", "", "--repeats 1"),
    ("2,3", "mirel2_chip_bench", "", ""),
    ("2,3,4,5", "mirel2_devkit_bench.py", "", "--events 10000 --repeats 1"),
    ("2,3,4,5", "mirel2_control_under_stream_bench.py", "", "--calls 50 --rounds 1"),
    ("2,3,4,5", "mirel2_kit_calls_bench.py", "", "--calls 20"),
]
AIMS = []
