"""mirel2b's rows of bench/run.py: (cores, program, arguments, arguments with --quick), and the aims."""
RUNS = [
    ("2", "mirel2b_codec_bench", "", ""),
    ("2", "mirel2_decode_bench.py", "--family mirel2b", "--family mirel2b --count 1000 --repeats 1"),
    ("2", "mirel2b_configuration_bench", "", "--benchmark_filter=(BM_Validate|BM_Translate|BM_Binary.*)/populated"),
    ("2", "mirel2b_configuration_bench.py", "", "--repeats 1 --configurations populated"),
    ("2,3", "mirel2b_chip_bench", "", ""),
    ("2,3,4,5", "mirel2b_testboard_bench.py", "", "--configuration populated --events 10000"),
]
AIMS = [
    ("mirel2b_testboard_bench.py", "configuration call", "<= 0.5 s"),
    ("mirel2b_testboard_bench.py", "configuration on the chip", "<= 3 s"),
    ("mirel2b_testboard_bench.py", "events into a served counter", ">= 1 M events/s"),
]
