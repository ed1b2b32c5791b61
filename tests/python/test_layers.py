"""Layers of the sources: every folder under src/ has one place in one order, bottom up,
and includes only from the folders below it. The chip families stand side by side
between the chip layer and the modules: a family includes from anything but the
modules and the other families. And every CMake fragment under src/ changes only the
targets of its own directory."""
import pathlib
import re

SRC = pathlib.Path(__file__).resolve().parents[2] / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+/[^"]+)"', re.MULTILINE)
DEFINES = re.compile(r'^\s*(?:add_library|add_executable|pybind11_add_module|ostrel_family_library)\s*\(\s*([^\s)]+)',
                     re.MULTILINE)
# Commands whose first argument is the target they change.
CHANGES = re.compile(r'^\s*(target_\w+|set_target_properties)\s*\(\s*([^\s)]+)', re.MULTILINE)
SOURCES = {".hpp", ".cpp", ".h", ".inc"}

# The folders of src/, bottom up. The Layout of docs/contributing/internals.md lists them in this order.
CORE = ["process", "channel", "enumnames", "vantor", "kestrum", "util", "iris", "graph", "camera"]
HARDWARE = ["device", "usb", "deviceserver", "fxtree", "opalkelly", "flasher", "tolvane", "caer", "emulation",
            "boards/common", "boards/motherboard", "boards/inivation"]
CHIP_LAYER = ["chip"]
# The families come here, each on the same floor.
MODULES = ["visualiser", "bindings"]
ADDED_FAMILY = re.compile(r"^ostrel_add_family\((\w+)", re.MULTILINE)


def added_families():
    """The chip families, as src/CMakeLists.txt adds them (one ostrel_add_family line each)."""
    return set(ADDED_FAMILY.findall((SRC / "CMakeLists.txt").read_text()))


FAMILIES = added_families()
BELOW_FAMILIES = CORE + HARDWARE + CHIP_LAYER
# The generic layers no family's code may reach into.
GENERIC = set(BELOW_FAMILIES)


def floors(families):
    """Folder -> its floor: the families share one, every other folder has its own."""
    order = BELOW_FAMILIES + [None] + MODULES
    floor = {folder: number for number, folder in enumerate(order) if folder}
    floor.update({family: order.index(None) for family in families})
    return floor


def folder_of(relative):
    """The folder a path under src/ (or an included path) belongs to: its first part, or
    the first two under boards/, where each board area is a folder of its own."""
    parts = pathlib.PurePosixPath(relative).parts
    return "/".join(parts[:2]) if parts[0] == "boards" and len(parts) > 2 else parts[0]


def includes():
    """(folder, file, included folder) of every quoted include of a folder under src/."""
    for path in SRC.rglob("*"):
        if path.suffix not in SOURCES:
            continue
        relative = path.relative_to(SRC)
        for included in INCLUDE.findall(path.read_text()):
            if (SRC / included.split("/", 1)[0]).is_dir():
                yield folder_of(relative.as_posix()), relative, folder_of(included)


def upward(edges, families):
    """The includes of `edges` ((folder, file, included folder)) that do not go down."""
    floor = floors(families)
    wrong = []
    for area, path, included in edges:
        if included == area:
            continue
        if area not in floor or included not in floor:
            wrong.append(f"{path} includes {included}/: a folder without a place in the order")
        elif floor[included] >= floor[area]:
            wrong.append(f"{path} includes {included}/")
    return wrong


def test_every_folder_includes_only_from_below():
    assert upward(includes(), FAMILIES) == []


def test_every_folder_of_src_has_one_place_and_every_family_one_line():
    text = (SRC / "CMakeLists.txt").read_text()
    added = ADDED_FAMILY.findall(text)
    assert sorted(added) == sorted(set(added)), "a family added twice"
    folders = {folder_of(path.relative_to(SRC).as_posix()) for path in SRC.rglob("*") if path.suffix in SOURCES}
    placed = set(floors(FAMILIES))
    assert folders - placed == set(), "folders with no place in the order"
    assert placed - folders == set(), "places of folders that are gone"
    ordered = BELOW_FAMILIES + MODULES
    assert len(ordered) == len(set(ordered)) and not FAMILIES & set(ordered)
    # Each family has its folder and its fragment.
    assert all((SRC / family / f"{family}.cmake").is_file() for family in FAMILIES)


def test_the_internals_page_lays_the_folders_out_in_this_order():
    page = (SRC.parent / "docs" / "contributing" / "internals.md").read_text()
    layout = page[page.index("## Layout"):]
    layout = layout[:layout.index("\n## ")] if "\n## " in layout else layout
    layout = layout[layout.index("\n- `src/"):]  # its list, bottom up
    placed = floors(FAMILIES)
    listed = []
    for mention in re.findall(r"`src/([a-z0-9_]+(?:/[a-z0-9_]+)*)/", layout):
        folder = folder_of(mention + "/-")
        folder = "families" if folder in FAMILIES else folder
        if (folder in placed or folder == "families") and folder not in listed:
            listed.append(folder)
    assert listed == BELOW_FAMILIES + ["families"] + MODULES


def test_an_upward_include_is_found():
    families = {"chipq", "chipr"}
    assert upward([("deviceserver", "deviceserver/A.cpp", "usb"), ("usb", "usb/B.cpp", "device"),
                   ("chipq", "chipq/C.cpp", "chip"), ("bindings", "bindings/D.cpp", "chipq")], families) == []
    for edge in [("usb", "usb/B.cpp", "deviceserver"), ("device", "device/E.hpp", "usb"),
                 ("chipq", "chipq/C.cpp", "chipr"), ("chip", "chip/F.hpp", "chipq"),
                 ("chipq", "chipq/C.cpp", "bindings"), ("boards/common", "boards/common/G.cpp", "boards/inivation"),
                 ("kestrum", "kestrum/H.hpp", "nowhere")]:
        assert upward([edge], families), edge


def test_no_generic_layer_includes_a_family():
    wrong = []
    for path in SRC.rglob("*"):
        if path.suffix not in SOURCES:
            continue
        relative = path.relative_to(SRC).as_posix()
        if folder_of(relative) not in GENERIC:
            continue
        wrong += [f"{relative} includes {included}" for included in INCLUDE.findall(path.read_text())
                  if folder_of(included) in FAMILIES]
    assert wrong == []


# The object layer's own folders, bottom up: each includes only from the folders below it
# (and from the layers below src/kestrum). A file directly in src/kestrum has no floor.
KESTRUM = ["base", "meta", "wire", "workers", "transport", "node", "remote", "python"]
KESTRUM_TOP_MOST = 12


def kestrum_upward(edges):
    """The includes of `edges` ((file, included path), both under src/kestrum) that do not go down."""
    floor = {folder: number for number, folder in enumerate(KESTRUM)}
    wrong = []
    for path, included in edges:
        area = pathlib.PurePosixPath(path).parts[1] if len(pathlib.PurePosixPath(path).parts) > 2 else None
        target = pathlib.PurePosixPath(included).parts[1] if len(pathlib.PurePosixPath(included).parts) > 2 else None
        if area == target and area is not None:
            continue
        if area not in floor or target not in floor:
            wrong.append(f"{path} includes {included}: outside the object layer's folders")
        elif floor[target] > floor[area]:
            wrong.append(f"{path} includes {included}")
    return wrong


def kestrum_includes():
    for path in (SRC / "kestrum").rglob("*"):
        if path.suffix in SOURCES:
            for included in INCLUDE.findall(path.read_text()):
                if included.startswith("kestrum/"):
                    yield path.relative_to(SRC).as_posix(), included


def test_the_object_layers_folders_include_only_from_below():
    edges = list(kestrum_includes())
    assert {(pathlib.PurePosixPath(p).parts[1], pathlib.PurePosixPath(i).parts[1]) for p, i in edges} >= {
        ("node", "transport"), ("remote", "node"), ("python", "remote"), ("wire", "meta")}
    assert kestrum_upward(edges) == []
    top = sorted(path.name for path in (SRC / "kestrum").iterdir() if path.suffix in SOURCES)
    assert len(top) <= KESTRUM_TOP_MOST, top
    assert sorted(path.name for path in (SRC / "kestrum").iterdir() if path.is_dir()) == sorted(KESTRUM)
    # The scan finds each way up.
    assert kestrum_upward([("kestrum/base/Log.cpp", "kestrum/meta/Meta.hpp"),
                           ("kestrum/node/Store.cpp", "kestrum/python/Local.hpp"),
                           ("kestrum/wire/Codec.hpp", "kestrum/Loose.hpp")]) == [
        "kestrum/base/Log.cpp includes kestrum/meta/Meta.hpp",
        "kestrum/node/Store.cpp includes kestrum/python/Local.hpp",
        "kestrum/wire/Codec.hpp includes kestrum/Loose.hpp: outside the object layer's folders"]


def test_the_scan_sees_the_layers_it_checks():
    seen = {(area, included) for area, _, included in includes()}
    # Guards against a scan that finds nothing (a moved tree, a changed include style).
    assert ("kestrum", "channel") in seen
    assert ("graph", "iris") in seen
    # The device records sit below the USB layer, the registry and the node above it.
    assert ("usb", "device") in seen and ("deviceserver", "usb") in seen
    assert ("boards/common", "deviceserver") in seen
    assert any(area in FAMILIES for area, _ in seen), "no family directory found"


def fragments():
    """(directory, text) of every CMake fragment under src/, comments left out."""
    for path in sorted(SRC.rglob("*.cmake")):
        text = "\n".join(line.split("#", 1)[0] for line in path.read_text().splitlines())
        yield path.parent.relative_to(SRC), text


def test_every_fragment_changes_only_the_targets_of_its_own_directory():
    owner = {}
    for directory, text in fragments():
        for target in DEFINES.findall(text):
            owner[target] = directory
    wrong = []
    for directory, text in fragments():
        for command, target in CHANGES.findall(text):
            if owner.get(target) != directory:
                wrong.append(f"src/{directory}: {command}({target}) of {owner.get(target, 'no directory under src')}")
    assert wrong == []


def test_the_fragment_scan_sees_targets_and_their_changes():
    owner = {t: d for d, text in fragments() for t in DEFINES.findall(text)}
    changed = {(d, t) for d, text in fragments() for _, t in CHANGES.findall(text)}
    assert owner["ostrel_bindings"] == pathlib.Path("bindings")
    # node.cmake adds the node sources to kestrum_core, defined beside it in core.cmake.
    assert (pathlib.Path("kestrum"), "kestrum_core") in changed and owner["kestrum_core"] == pathlib.Path("kestrum")


# The chip families: directories of the chips' own code. A directory holding an emulated
# chip of its own (src/<family>/emulation/) counts as one too.
LINKS = re.compile(r"target_link_libraries\s*\(\s*([^\s)]+)([^)]*)\)", re.MULTILINE)


def chip_families():
    return FAMILIES | {path.parent.name for path in SRC.glob("*/emulation") if path.is_dir()}


def test_the_generic_emulation_includes_links_and_names_no_family():
    families = chip_families()
    owner = {t: d.parts[0] for d, text in fragments() for t in DEFINES.findall(text)}
    wrong = [f"{path} includes {included}/" for area, path, included in includes()
             if area == "emulation" and included in families]
    for directory, text in fragments():
        if directory != pathlib.Path("emulation"):
            continue
        for target, linked in LINKS.findall(text):
            wrong += [f"{target} links {name} of src/{owner[name]}" for name in linked.split()
                      if owner.get(name) in families]
    for path in (SRC / "emulation").rglob("*"):
        if path.is_file() and names_a_family(path.read_text(), families):
            wrong.append(f"{path.relative_to(SRC)} names a family")
    assert wrong == []


def test_the_family_scan_sees_a_family_with_its_own_emulated_chip():
    with_chips = {family for family in added_families() if (SRC / family / "emulation").is_dir()}
    assert with_chips and with_chips <= chip_families()
    owners = {d for d, text in fragments() for t in DEFINES.findall(text)}
    # Each family's chip builds in its own directory, on the generic library.
    assert all(pathlib.Path(family, "emulation") in owners for family in with_chips)
    assert pathlib.Path("emulation") in owners


DECLARED = re.compile(r"^KESTRUM_DECLARE_TYPES\((\w+)\)", re.MULTILINE)
BOUND = re.compile(r"^KESTRUM_BIND_TYPES\((\w+)\)", re.MULTILINE)
CONFORMED = re.compile(r"^KESTRUM_CONFORMANCE\(\w+, (\w+)\)", re.MULTILINE)


def test_every_declared_type_list_is_bound_and_checked():
    """A family's lists are bound and checked by ostrel_add_family, which reads them from
    the family's headers; every other list needs its binding line and its conformance line."""
    root = SRC.parent
    families = added_families()
    assert families

    def texts(*directories):
        for directory in directories:
            for path in directory.rglob("*"):
                if path.suffix in {".hpp", ".cpp"}:
                    yield path, path.read_text()

    tests = root / "tests"
    # A list is where its family declares it; a test may declare it again to use its
    # instances without the family's binding headers.
    declared = {name: path.relative_to(root) for path, text in texts(tests / "fixtures", tests / "families", SRC)
                for name in DECLARED.findall(text)}
    bound = {name for _, text in texts(SRC, tests) for name in BOUND.findall(text)}
    checked = {name for _, text in texts(tests / "cpp" / "conformance", tests / "families")
               for name in CONFORMED.findall(text)}
    assert "KESTRUM_TYPES" in declared
    assert any(path.parts[:2] == ("tests", "families") for path in declared.values())
    assert any(path.parts[0] == "src" and path.parts[1] in families for path in declared.values())
    wrong = []
    for name, path in sorted(declared.items()):
        parts = path.parts
        if parts[0] == "src" and parts[1] in families and (len(parts) == 3 or parts[2:3] == ("emulation",)):
            continue
        if name not in bound:
            wrong.append(f"{name} ({path}) is bound by no unit")
        if name not in checked:
            wrong.append(f"{name} ({path}) is in no conformance unit")
    assert wrong == []


# Where a family's name may not appear: the shared test, build and binding files and every
# folder of src/ but the families' own and the chip layer's code that sibling families
# share. A family's code, tests, fixtures and benchmarks live in its own directories
# (src/NAME, tests/families/NAME, bench/families/NAME); src/CMakeLists.txt names it once,
# in its ostrel_add_family line.
ROOT = SRC.parent
SIBLING_CODE = ["src/chip/cnn", "src/chip/mireldesign"]
SHARED_DIRECTORIES = ["tests/cpp", "tests/python", "tests/fixtures", "tests/support", "tests/compile", "scripts"] + [
    f"src/{folder}" for folder in BELOW_FAMILIES + MODULES if f"src/{folder}" not in SIBLING_CODE]
SHARED_FILES = ["CMakeLists.txt", "tests/CMakeLists.txt", "tests/conftest.py", "src/CMakeLists.txt",
                "src/boards/boards.cmake", "bench/CMakeLists.txt", "pyproject.toml"]
# (file, text): deliberate mentions. Sample device names that only fill a record.
NAMED_ON_PURPOSE = {("tests/cpp/ReflectionTest.cpp", "Mirel2DevKit"), ("bench/ArchiveBench.cpp", "Mirel2DevKit"),
                    ("tests/python/test_layers.py", "Mirel2DevKit")}
# Phrases that may stand anywhere: the node's own rows and the boards they name, part of
# its API whatever families a build holds.
NODE_ROWS = ["open_mirel_testboard", "mirel dev kit", "mirel test board", "MirelDevKit",
             "open_corvex2_dev_board", "open_corvex2_stack", "corvex2_dev_board_vid_and_pid",
             "corvex2_stack_vid_and_pid", "corvex2 dev board", "corvex2 stack"]


def family_name(family):
    """A family's name as code spells it: name, NAME_..., and Name starting a CamelCase word."""
    return re.compile(r"(?<![A-Za-z0-9])(?:%s|%s)(?![A-Za-z0-9])|(?<![A-Za-z0-9])%s(?![a-z0-9])"
                      % (re.escape(family), re.escape(family.upper()), re.escape(family.capitalize())))


def names_a_family(text, families):
    return any(family_name(family).search(text) for family in families)


def shared_files():
    for directory in SHARED_DIRECTORIES:
        yield from (path for path in sorted((ROOT / directory).rglob("*")) if path.is_file()
                    and not any(path.relative_to(ROOT).as_posix().startswith(code + "/") for code in SIBLING_CODE))
    yield from (path for path in sorted((ROOT / "bench").glob("*")) if path.is_file())
    yield from (ROOT / name for name in SHARED_FILES)


def family_mentions(families):
    """(file, line number, matched text) of every mention of a family in a shared file."""
    patterns = [family_name(family) for family in families]
    for path in shared_files():
        try:
            text = path.read_text()
        except (UnicodeDecodeError, FileNotFoundError):
            continue
        relative = path.relative_to(ROOT).as_posix()
        if relative == "src/CMakeLists.txt":
            # The family's one line (continued while the parentheses stay open).
            text = re.sub(r"^ostrel_add_family\([^)]*\)", "", text, flags=re.MULTILINE)
        for number, line in enumerate(text.splitlines(), 1):
            for pattern in patterns:
                for match in pattern.finditer(line):
                    word = re.match(r"\w*", line[match.start():]).group(0)
                    in_row = any(found.start() <= match.start() < found.end()
                                 for phrase in NODE_ROWS for found in re.finditer(re.escape(phrase), line))
                    if (relative, word) not in NAMED_ON_PURPOSE and not in_row:
                        yield relative, number, word


def test_no_shared_test_build_or_binding_file_names_a_family():
    wrong = [f"{path}:{number}: {word}" for path, number, word in family_mentions(added_families())]
    assert wrong == []


def test_the_name_scan_finds_a_family_in_every_spelling_and_nowhere_else():
    finds = family_name("chipq2").search
    for text in ["chipq2::event::Spike", '#include "chipq2/Event.hpp"', "EventCounterSink_chipq2_event",
                 "CHIPQ2_EVENT_TYPES", "fixtures::Chipq2Echo", "Chipq2 chips"]:
        assert finds(text), text
    for text in ["chipq2b::Event", "Chipq2bEcho", "achipq2", "chipq22", "chipr2"]:
        assert not finds(text), text
    # A family whose name starts another's is not found in the other's names.
    assert not family_name("chipq").search("chipq2::event Chipq2Echo CHIPQ2_TYPES")
    # The scan reads the shared files it names, and the exceptions still point at text that exists.
    files = {path.relative_to(ROOT).as_posix() for path in shared_files()}
    assert {"tests/python/test_layers.py", "src/CMakeLists.txt", "src/chip/Model.hpp"} <= files
    for path, text in NAMED_ON_PURPOSE:
        assert text in (ROOT / path).read_text(), path
    assert all(any(phrase in path.read_text() for path in (SRC / "deviceserver").glob("OstrelNode.*"))
               for phrase in NODE_ROWS)
    # Every folder below the modules but the families' and the siblings' code is read.
    read = {folder_of(path.relative_to(SRC).as_posix()) for path in shared_files()
            if SRC in path.parents and path.suffix in SOURCES}
    assert read == set(BELOW_FAMILIES + MODULES) - {path[len("src/"):] for path in SIBLING_CODE}


def test_no_family_links_the_camera_library():
    """A camera's events become a chip's input through the chip layer's converters
    (chip/CameraInput.hpp): no family links the camera library or includes its nodes."""
    camera = re.compile(r"(?<![\w])ostrel_camera(?![\w])")
    wrong = [f"src/{directory} links ostrel_camera" for directory, text in fragments()
             if directory.parts[0] in FAMILIES and camera.search(text)]
    shared = [SRC.parent / code for code in SIBLING_CODE]
    for path in [p for family in FAMILIES for p in (SRC / family).rglob("*")] + [
            p for code in shared for p in code.rglob("*")]:
        if path.suffix in SOURCES and "camera/CameraNodes.hpp" in INCLUDE.findall(path.read_text()):
            wrong.append(f"{path.relative_to(SRC)} includes camera/CameraNodes.hpp")
    assert wrong == []


# No family reaches into another: the sources and tests of a family (src/NAME,
# tests/families/NAME) include nothing from another family's folders, and its CMake
# fragments neither link nor name another family's targets or folders. What sibling
# families share is beside the chip layer (src/chip/cnn, src/chip/mireldesign) and in the
# shared test folders (tests/families/cnn, tests/cpp, ...).
QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
FOLDER_PATH = re.compile(r"(?<![\w-])(?:src|families|\.\.)/([\w-]+)")
TOKEN = re.compile(r"[\w-]+")


def family_folders(root, family):
    return [root / "src" / family, root / "tests" / "families" / family]


def family_files(root, family, keep):
    for folder in family_folders(root, family):
        if folder.is_dir():
            yield from (path for path in sorted(folder.rglob("*")) if path.is_file() and keep(path))


def cmake_text(path):
    return "\n".join(line.split("#", 1)[0] for line in path.read_text().splitlines())


def is_fragment(path):
    return path.suffix == ".cmake" or path.name == "CMakeLists.txt"


def family_targets(root, families):
    """Target -> the family whose fragments (its sources' or its tests') define it."""
    return {target: family for family in families
            for path in family_files(root, family, is_fragment) for target in DEFINES.findall(cmake_text(path))}


def reaches_into_other_families(root, families):
    """What a family's files take from another family's folders or targets."""
    owner = family_targets(root, families)
    headers = {family: {path.name for path in family_files(root, family, lambda p: p.suffix in SOURCES)}
               for family in families}
    wrong = []
    for family in sorted(families):
        others = families - {family}
        for path in family_files(root, family, lambda p: p.suffix in SOURCES):
            relative = path.relative_to(root)
            for included in QUOTED.findall(path.read_text(errors="replace")):
                parts = pathlib.PurePosixPath(included).parts
                if len(parts) > 1 and parts[0] in others:
                    wrong.append(f"{relative} includes {included}")
                elif len(parts) == 1 and included not in headers[family]:
                    wrong += [f"{relative} includes {included} of {other}" for other in sorted(others)
                              if included in headers[other]]
        for path in family_files(root, family, is_fragment):
            relative = path.relative_to(root)
            text = cmake_text(path)
            wrong += [f"{relative} names the folder of {name}" for name in FOLDER_PATH.findall(text) if name in others]
            wrong += [f"{relative} names {token} of {owner[token]}" for token in TOKEN.findall(text)
                      if owner.get(token) in others]
    return wrong


def shared_test_reaches(root, families):
    """What the shared test folders of sibling families (tests/families/NAME for a NAME that
    is no family) take from a family's test folder: they include its sources, never its tests."""
    tests = root / "tests" / "families"
    shared = [folder for folder in sorted(tests.iterdir()) if folder.is_dir() and folder.name not in families]
    family_tests = {family: {path.name for path in (tests / family).rglob("*") if path.suffix in SOURCES}
                    for family in families if (tests / family).is_dir()}
    wrong = []
    for folder in shared:
        own = {path.name for path in folder.rglob("*") if path.suffix in SOURCES}
        for path in sorted(folder.rglob("*")):
            relative = path.relative_to(root)
            if path.suffix in SOURCES:
                wrong += [f"{relative} includes {included} of {family}" for included in QUOTED.findall(path.read_text())
                          if "/" not in included and included not in own
                          for family, names in sorted(family_tests.items()) if included in names]
            elif is_fragment(path):
                wrong += [f"{relative} names the folder of {name}" for name in FOLDER_PATH.findall(cmake_text(path))
                          if name in families]
    return shared, wrong


def test_the_shared_test_folders_take_nothing_from_a_family_s_tests():
    shared, wrong = shared_test_reaches(ROOT, added_families())
    assert shared, "no shared test folder found"
    assert wrong == []


def test_no_family_includes_or_links_another_family():
    families = added_families()
    # The scan sees every family's targets and the tests of each.
    assert set(family_targets(ROOT, families).values()) == families
    assert all(any(family_files(ROOT, family, lambda p: p.suffix in SOURCES and p.relative_to(ROOT).parts[0] == "tests"))
               for family in families)
    assert reaches_into_other_families(ROOT, families) == []


def test_a_reach_into_another_family_is_found(tmp_path):
    def write(relative, text):
        path = tmp_path / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)

    write("src/chipq/chipq.cmake", "ostrel_family_library(chipq SOURCES A.cpp LINKS kestrum_core)\n")
    write("src/chipr/chipr.cmake", "ostrel_family_library(chipr SOURCES B.cpp LINKS chip_shared)\n")
    write("tests/families/chipr/tests.cmake", "add_library(chipr_fixtures STATIC F.cpp)\n")
    write("tests/families/chipr/RigR.hpp", "#pragma once\n")
    write("src/chipq/A.cpp", '#include "chipq/A.hpp"\n#include "chip/cnn/Shared.hpp"\n#include "Own.hpp"\n')
    write("src/chipq/Own.hpp", "#pragma once\n")
    families = {"chipq", "chipr"}
    assert reaches_into_other_families(tmp_path, families) == []
    write("tests/families/pair/tests.cmake", "target_link_libraries(pair_tests PRIVATE chipq chipr)\n")
    write("tests/families/pair/S.cpp", '#include "chipr/Event.hpp"\n#include "Own.hpp"\n')
    assert shared_test_reaches(tmp_path, families)[1] == []
    write("tests/families/pair/T.cpp", '#include "RigR.hpp"\n')
    write("tests/families/pair/more.cmake", "include_directories(${CMAKE_CURRENT_LIST_DIR}/../chipr)\n")
    assert shared_test_reaches(tmp_path, families)[1] == ["tests/families/pair/T.cpp includes RigR.hpp of chipr",
                                                          "tests/families/pair/more.cmake names the folder of chipr"]
    for relative, text, found in [
            ("src/chipq/emulation/C.cpp", '#include "chipr/emulation/Chip.hpp"\n', "includes chipr/emulation/Chip.hpp"),
            ("tests/families/chipq/T.cpp", '#include "RigR.hpp"\n', "includes RigR.hpp of chipr"),
            ("tests/families/chipq/tests.cmake", "target_link_libraries(chipq_tests PRIVATE chipq chipr)\n",
             "names chipr of chipr"),
            ("tests/families/chipq/tests.cmake", "target_link_libraries(chipq_tests PRIVATE chipr_fixtures)\n",
             "names chipr_fixtures of chipr"),
            ("tests/families/chipq/tests.cmake",
             "target_include_directories(chipq_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../chipr)\n",
             "names the folder of chipr"),
            ("src/chipq/emulation/emulation.cmake", "ostrel_family_library(chipq_emulation LINKS chipr)\n",
             "names chipr of chipr")]:
        write(relative, text)
        assert any(found in line for line in reaches_into_other_families(tmp_path, families)), relative
        (tmp_path / relative).unlink()
    assert reaches_into_other_families(tmp_path, families) == []
