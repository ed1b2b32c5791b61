"""What the comparisons with dv-processing share."""
import importlib.util
import pathlib


def missing(bench, build_hint):
    """None when dv-processing, numpy and the ostrel benchmark `bench` are there; otherwise the exit code,
    after printing what is missing (no dv-processing is not a failure: there is nothing to compare)."""
    if importlib.util.find_spec("dv_processing") is None or importlib.util.find_spec("numpy") is None:
        print("dv-processing is not installed (pip install dv-processing): nothing to compare")
        return 0
    if not pathlib.Path(bench).exists():
        print(f"{bench} not found: {build_hint}")
        return 1
    return None
