"""Layers of the sources: every directory under src/ includes only from the layers
below it. The core's layers are listed here; any other directory is a family or
board directory, which no core layer includes."""
import pathlib
import re

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/', re.MULTILINE)

# Directory -> the directories it may include from (besides itself).
CORE = {
    "channel": set(),
    "enumnames": set(),
    "kestrum": {"channel", "enumnames"},
    "util": {"kestrum", "channel", "enumnames"},
    "iris": {"kestrum", "channel", "enumnames"},
    "vantor": set(),
    "graph": {"iris", "kestrum", "channel", "enumnames", "vantor", "util"},
}
# The modules sit on top of everything.
TOP = {"bindings", "visualiser"}


def includes():
    """(directory, file, included directory) of every quoted include under src/."""
    for path in SRC.rglob("*"):
        if path.suffix not in {".hpp", ".cpp", ".h"}:
            continue
        area = path.relative_to(SRC).parts[0]
        for included in INCLUDE.findall(path.read_text()):
            yield area, path.relative_to(SRC), included


def test_every_layer_includes_only_from_below():
    wrong = []
    for area, path, included in includes():
        if included == area or area in TOP:
            continue
        if area in CORE:
            if included not in CORE[area]:
                wrong.append(f"{path} includes {included}/")
        elif included in TOP:
            # A family or board directory: anything but the modules.
            wrong.append(f"{path} includes {included}/")
    assert wrong == []


def test_the_scan_sees_the_layers_it_checks():
    seen = {(area, included) for area, _, included in includes()}
    # Guards against a scan that finds nothing (a moved tree, a changed include style).
    assert ("kestrum", "channel") in seen
    assert ("graph", "iris") in seen
    assert any(area not in CORE and area not in TOP for area, _ in seen), "no family directory found"
