import subprocess
import sys


def test_both_modules_import_side_by_side():
    import ostrel
    import ostrelgui

    assert ostrel.__name__ == "ostrel"
    assert ostrelgui.__name__ == "ostrelgui"


def test_modules_import_in_a_fresh_interpreter():
    # Each module loads on its own: neither depends on the other being loaded.
    for name in ("ostrel", "ostrelgui"):
        subprocess.run([sys.executable, "-c", f"import {name}"], check=True)
