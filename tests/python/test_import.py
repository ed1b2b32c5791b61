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


def loaded_libraries(module):
    """Names of the shared libraries the dynamic loader loads for a module."""
    out = subprocess.run(["ldd", module.__file__], check=True, capture_output=True, text=True).stdout
    return {line.split()[0] for line in out.splitlines() if line.strip()}


def test_ostrel_loads_no_gui_library():
    # The proxies of the visualiser's plots need their names and signatures, not their
    # code: only ostrelgui loads OpenGL, GLFW and GLEW.
    import ostrel
    import ostrelgui

    def gui(libraries):
        return {name for name in libraries if name.startswith(("libGL.", "libglfw", "libGLEW"))}

    assert gui(loaded_libraries(ostrelgui)), "the scan finds the GUI libraries where they are"
    assert gui(loaded_libraries(ostrel)) == set()
