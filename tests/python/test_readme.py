"""The README a newcomer follows, the users' pages it leads to (docs/) and the contributors' pages
(docs/contributing/): the README is a map, short, with its quick start early, and its contents
list its sections; every link leads somewhere; every family has its page, with the same steps in
the same order, and a row of the family table with an example; every file, program and name the
pages give exists; the install line activates the environment it names; the test and benchmark
commands are the ones CI and the runner take; each page's Python blocks, pasted in their order
into one file, run as written and print what their comments say (the device server's files and
the visualiser's hub among them, as a user runs them); the errors the README lists are worded as
the SDK words them; and the examples' output shown is what they print."""
import ast
import builtins
import os
import pathlib
import re
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time

import pytest

from test_emulation import emulation_built, example_lines, logged_warnings
from test_layers import added_families
from test_visualiser import display, fixed_ports_lock  # noqa: F401
import test_visualiser
import xclose

# Its tests take a minute or more, mostly waiting: under pytest-xdist the file starts before the others.
pytestmark = pytest.mark.long

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text()
# Every page, by its path from the root: the README, the users' pages and the contributors'.
PAGES = dict({"README.md": README}, **{path.relative_to(ROOT).as_posix(): path.read_text()
                                        for path in sorted((ROOT / "docs").rglob("*.md"))})
CONTRIBUTORS = {name: text for name, text in PAGES.items() if name.startswith("docs/contributing/")}
USERS = {name: text for name, text in PAGES.items() if name.startswith("docs/") and name not in CONTRIBUTORS}
FAMILIES = "docs/families.md"
DEVICE_SERVER = "docs/device-server.md"
VISUALISER = "docs/visualiser.md"
STREAMS = "docs/streams.md"
STEPS = ["Plug in or discover", "Open", "Configure", "Stream", "Measure", "Close"]
# The classes of errors by kind, which the pages name before every build has them.


def family_page(family):
    return "docs/families/%s.md" % family


def sections(level, text=README):
    """{heading: text} of a page's headings of this level ("##" or "###")."""
    parts = re.split(r"^(%s [^\n]+)\n" % level, text, flags=re.MULTILINE)
    found = {}
    for heading, body in zip(parts[1::2], parts[2::2]):
        body = re.split(r"^#{2,%d} " % len(level), body, flags=re.MULTILINE)[0]
        found[heading[len(level) + 1:]] = body
    return found


def section(heading, text=README):
    """The text under a "## " heading, its own "### " parts included."""
    start = text.index("\n## %s\n" % heading)
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def anchor(heading):
    """The fragment a heading's link takes, as the repository's site makes it."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def without_code(text):
    return re.sub(r"^```.*?^```", "", text, flags=re.MULTILINE | re.DOTALL)


def headings(text):
    """The headings of a page, outside its code blocks."""
    return re.findall(r"^#{1,6} (.+)$", without_code(text), flags=re.MULTILINE)


def code_blocks(text, language):
    """The bodies of the fenced blocks of this language ("" for those that name none), in order."""
    blocks, body, opened = [], None, None
    for line in text.splitlines(keepends=True):
        if body is None and line.startswith("```"):
            body, opened = [], line[3:].strip()
        elif body is not None and line.rstrip() == "```":
            if opened == language:
                blocks.append("".join(body))
            body = None
        elif body is not None:
            body.append(line)
    return blocks


def said(text, page):
    """Whether a page says this text, wherever its lines break."""
    return text in " ".join(PAGES[page].split())


def test_the_readme_is_a_map_with_the_quick_start_early():
    assert README.count("\n") <= 400
    start = README.index("\n## Quick start\n")
    (block,) = code_blocks(section("Quick start"), "python")
    assert README.index(block) + len(block) < len("\n".join(README.splitlines()[:120]))
    assert README[:start].count("\n") < 100
    assert "plug_" in block and "open_device" in block and expected_prints(block)


def test_the_contents_list_every_section_in_order():
    contents = section("Contents")
    listed = re.findall(r"\]\(#([\w-]+)\)", contents)
    sections_ = [h for h in re.findall(r"^## (.+)$", without_code(README), flags=re.MULTILINE) if h != "Contents"]
    assert [a for a in listed if a in {anchor(h) for h in sections_}] == [anchor(h) for h in sections_]
    assert set(listed) <= {anchor(h) for h in headings(README)}


def links(name):
    """The links of a page that lead into the tree: (target, the file, its fragment)."""
    folder = (ROOT / name).parent
    for target in re.findall(r"\]\(([^)\s]+)\)", PAGES[name]):
        if re.match(r"\w+://", target):
            continue
        path, _, fragment = target.partition("#")
        yield target, ((folder / path).resolve() if path else ROOT / name), fragment


def test_every_link_of_the_pages_leads_to_a_file_and_heading_that_exist():
    for name in PAGES:
        for target, page, fragment in links(name):
            assert page.is_file(), (name, target)
            if fragment:
                assert fragment in {anchor(h) for h in headings(page.read_text())}, (name, target)


def test_the_readme_leads_to_every_page_and_each_users_page_to_no_contributors_page_but_the_internals():
    led_to = {page.relative_to(ROOT).as_posix() for _, page, _ in links("README.md")}
    assert set(PAGES) - {"README.md"} <= led_to
    # The contributors' pages stay apart: a users' page may send a reader to the internals, as a footnote.
    for name in USERS:
        for target, page, _ in links(name):
            assert page.relative_to(ROOT).as_posix() not in set(CONTRIBUTORS) - {
                "docs/contributing/internals.md"}, (name, target)


def test_each_family_has_its_page_with_the_same_steps_in_the_same_order():
    families = added_families()
    assert families
    pages = sorted(name for name in USERS if name.startswith("docs/families/"))
    assert pages == sorted(family_page(family) for family in families)
    for family in families:
        text = PAGES[family_page(family)]
        assert re.match(r"# %s: " % family, text), family
        assert re.findall(r"^## (.+)$", without_code(text), flags=re.MULTILINE) == STEPS, family


def test_the_family_table_gives_every_family_its_page_and_an_example_that_exists():
    rows = [line.split("|")[1:-1] for line in PAGES[FAMILIES].splitlines() if line.startswith("| ")]
    header, body = rows[0], rows[1:]
    assert [cell.strip() for cell in header] == ["Family", "Board", "Emulated board", "Opened by", "Example"]
    named = []
    for row in body:
        family = re.fullmatch(r"\s*\[(\w+)\]\(families/(\w+)\.md\)\s*", row[0])
        assert family and family.group(1) == family.group(2), row
        named.append(family.group(1))
        example = re.fullmatch(r"\s*`(examples/\w+\.py)`\s*", row[4])
        assert example and (ROOT / example.group(1)).is_file(), row
    assert sorted(named) == sorted(added_families())


# Placeholders that stand for a name of the reader's choice.
PLACEHOLDER = re.compile(r"NAME|<|\*|mychip|Mychip|MYCHIP|\.\.\.|FILE|/path/to/")
# What pip and install-deps.sh make beside the modules, and the files the pages' blocks are, not in the tree.
INSTALLED = {"ostrel.libs/", ".venv/"} | {name for text in PAGES.values()
                                         for name in re.findall(r"^```python\n# (\w+\.py): ", text, flags=re.MULTILINE)}
PATH = re.compile(r"^[\w.+-]+(?:/[\w.+-]*)*\.(?:hpp|cpp|cmake|py|sh|txt|md|png)$|^[\w.-]+(?:/[\w.-]+)*/$"
                  r"|^scripts/[\w.-]+$")


def repository_files():
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                            capture_output=True, text=True, check=True).stdout
    return [f for f in listed.split() if (ROOT / f).exists()]


def named_paths():
    """Every file or folder path the pages name in backticks."""
    for token in [t for text in PAGES.values() for t in re.findall(r"`([^`\n]+)`", text)]:
        for word in token.split():
            word = word.strip("(),;:")
            if (PATH.match(word) and not PLACEHOLDER.search(word) and not word.startswith("build")
                    and word not in INSTALLED):
                yield word


def test_every_file_and_folder_the_pages_name_exists():
    files = repository_files()
    folders = {str(pathlib.PurePosixPath(f).parent) + "/" for f in files}
    folders |= {"/".join(f.split("/")[:n]) + "/" for f in files for n in range(1, f.count("/") + 1)}
    paths = set(named_paths())
    assert {"examples/demo.py", "bench/run.py", "tests/python/test_layers.py", "src/chip/", "scripts/activate"} <= paths
    missing = []
    for path in sorted(paths):
        if path.endswith("/"):
            # A folder from the root, under src/, or a family's own (emulation/).
            found = path in folders or "src/" + path in folders or any(f.endswith("/" + path) for f in folders)
        else:
            # A file from the root, under src/, or named as its family or a folder names it.
            found = path in files or "src/" + path in files or any(f.endswith("/" + path) for f in files)
        if not found:
            missing.append(path)
    assert missing == []


def test_every_program_of_the_build_the_pages_name_is_a_target():
    fragments = "\n".join((ROOT / f).read_text() for f in repository_files()
                          if f.endswith((".cmake", "CMakeLists.txt")))
    pages = "\n".join(PAGES.values())
    programs = set(re.findall(r"build/bin/([\w-]+)", pages)) | set(re.findall(r"`(\w+_bench)`", pages))
    assert "kestrum-test-server" in programs and "archive_bench" in programs
    built = set(re.findall(r"add_executable\(\s*([\w-]+)", fragments))
    missing = [name for name in sorted(programs) if name not in built and not PLACEHOLDER.search(name)]
    assert missing == []


def test_the_checkout_and_the_install_line_come_in_order_and_activate_the_environment_before_pip_and_python():
    # The checkout, the line, then what every later shell needs, as a step of its own right after it.
    text = section("Get it and install it")
    clone, line, later_shells = code_blocks(text, "sh")
    assert re.fullmatch(r"git clone \S.* ostrel && cd ostrel", clone.strip())
    steps = [step.strip() for step in line.strip().split("&&")]
    assert steps == ["bash scripts/install-deps.sh", ". scripts/activate", "pip install .", "python examples/demo.py"]
    assert later_shells.strip() == ". scripts/activate"
    assert ". .venv/bin/activate" in text


def test_the_chroot_walk_finds_the_install_line_and_the_test_command_in_the_readme():
    """../shared/tools/debian-chroot.sh runs the first line of the README's sh blocks that holds
    scripts/install-deps.sh, and the first that holds scripts/test.sh, as they are."""
    def first(pattern):
        lines = [line for block in code_blocks(README, "sh") for line in block.splitlines()
                 if pattern in line and not line.lstrip().startswith("#")]
        return lines[0] if lines else None

    assert first("scripts/install-deps.sh") == (
        "bash scripts/install-deps.sh && . scripts/activate && pip install . && python examples/demo.py")
    assert first("scripts/test.sh") == "bash scripts/test.sh"


EXTERNALLY_MANAGED = ("import os, sys, sysconfig; sys.exit(sys.prefix == sys.base_prefix and os.path.isfile("
                      "os.path.join(sysconfig.get_path('stdlib'), 'EXTERNALLY-MANAGED')))")


def externally_managed(python):
    """Whether pip refuses to install into this interpreter (Debian's own python3)."""
    return subprocess.run([str(python), "-c", EXTERNALLY_MANAGED]).returncode == 1


DEBIAN_PYTHON = pathlib.Path("/usr/bin/python3")


@pytest.mark.skipif(not DEBIAN_PYTHON.exists() or not externally_managed(DEBIAN_PYTHON),
                    reason="needs an externally managed /usr/bin/python3, as Debian's")
@pytest.mark.skipif(externally_managed(sys.executable), reason="needs a python3 of its own to run the tests")
@pytest.mark.parametrize("shell", ["bash", "sh"])
def test_activate_puts_the_checkouts_environment_first_only_where_python3_is_externally_managed(tmp_path, shell):
    checkout = tmp_path / "checkout"
    (checkout / "scripts").mkdir(parents=True)
    (checkout / "examples" / "deeper").mkdir(parents=True)
    shutil.copy(ROOT / "scripts" / "activate", checkout / "scripts")

    def after_activating(path, folder="."):
        """The exit code of ". scripts/activate" sourced from a folder of the checkout, the python3
        found after it, and what it said."""
        script = os.path.relpath(checkout / "scripts" / "activate", checkout / folder)
        result = subprocess.run([shell, "-c", ". %s && command -v python3" % script], cwd=checkout / folder,
                                env={"PATH": path, "HOME": str(tmp_path)}, capture_output=True, text=True,
                                timeout=60)
        return result.returncode, result.stdout.strip(), result.stderr

    system = "/usr/bin:/bin"  # Debian's own python3 first
    code, _, said = after_activating(system)
    assert code != 0 and "bash scripts/install-deps.sh" in said  # no .venv yet: the line stops there
    subprocess.run([str(DEBIAN_PYTHON), "-m", "venv", "--without-pip", str(checkout / ".venv")], check=True,
                   timeout=120)
    # The checkout's .venv, wherever in the checkout the shell is.
    for folder in (".", "examples", "examples/deeper"):
        assert after_activating(system, folder)[:2] == (0, str(checkout / ".venv" / "bin" / "python3")), folder
    # A python3 of one's own first on the path (pyenv's, as in CI, or a virtual environment) is left as it is.
    own = str(pathlib.Path(sys.executable).parent)
    if (pathlib.Path(own) / "python3").exists():
        assert after_activating(own + ":" + system)[:2] == (0, own + "/python3")
    # From a folder of one's own, given the checkout's path: bash tells where the file is, sh does
    # not and says what to do instead, which works.
    (tmp_path / "mine").mkdir()
    code, found, said = after_activating(system, "../mine")
    if shell == "bash":
        assert (code, found) == (0, str(checkout / ".venv" / "bin" / "python3")), said
    else:
        assert code != 0 and "cd CHECKOUT && . scripts/activate" in said and "CHECKOUT/.venv/bin/activate" in said, said
        assert ".venv is missing" not in said
        instead = subprocess.run([shell, "-c", ". %s && command -v python3" % (checkout / ".venv" / "bin" / "activate")],
                                 cwd=tmp_path / "mine", env={"PATH": system, "HOME": str(tmp_path)},
                                 capture_output=True, text=True, timeout=60)
        assert (instead.returncode, instead.stdout.strip()) == (0, str(checkout / ".venv" / "bin" / "python3"))


def backticked(text):
    """The texts in backticks of a page, its code blocks left out."""
    return re.findall(r"`([^`\n]+)`", without_code(text))


# Names from outside the tree (CMake's, pip's), and the form of every dunder name.
OUTSIDE = {"CMAKE_BUILD_PARALLEL_LEVEL", "uninstall", "__x__", "taskset", "dmesg"}


def test_every_name_the_pages_give_in_backticks_is_spelled_so_in_the_tree():
    """Each word of a name in backticks is a name of the sources, scripts or build files, as
    spelled there or as Python spells a C++ name (getLinkStatistics: get_link_statistics)."""
    tree = "\n".join((ROOT / f).read_text(errors="replace") for f in repository_files()
                     if f.endswith((".hpp", ".cpp", ".cmake", ".py", ".sh", ".toml", "CMakeLists.txt", "activate")))
    spelled = set(re.findall(r"\w+", tree))
    spelled |= {re.sub(r"(?<=[a-z0-9])([A-Z])", r"_\1", name).lower() for name in spelled}
    # And Python's own names, and those the pages' blocks define (client.py's board_named).
    spelled |= set(dir(builtins)) | {word for text in PAGES.values() for block in code_blocks(text, "python")
                                     for word in re.findall(r"\w+", block)}
    missing = []
    for page, text in PAGES.items():
        for token in backticked(text):
            if "/" in token or PLACEHOLDER.search(token) or re.search(r"\.(?:py|so|md|bit|bin|img|png)\b|-info", token):
                continue  # paths, checked above, and names of the reader's choice
            missing += [(page, token) for word in re.findall(r"\b[A-Za-z_]\w*", token)
                        if word not in spelled and word not in OUTSIDE]
    assert missing == []


def test_every_python_name_the_pages_give_is_in_the_module(build_dir):
    """ostrel.X.Y and emu.X (ostrel._emulation) in the pages' text and blocks resolve in the
    built module; names under a mirrored store (ostrel.server...) are the store's own."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    text = "\n".join(PAGES.values())
    mirrors = set(re.findall(r"open_remote_node\(\d+, \"(\w+)\"\)", text)) | {"libs"}  # and the folder ostrel.libs
    chains = set(re.findall(r"\b(?:ostrel|emu)(?:\.[A-Za-z_]\w*)+", text))
    assert {"ostrel.flasher.flash_firmware", "emu.plug_fx3_board"} <= chains
    check = ("import ostrel, sys\nmissing = []\nfor chain in sys.argv[1:]:\n"
             "    names = chain.split('.')\n"
             "    value = ostrel._emulation if names[0] == 'emu' else ostrel\n"
             "    for name in names[1:]:\n"
             "        if not hasattr(value, name):\n"
             "            missing.append(chain)\n"
             "            break\n"
             "        value = getattr(value, name)\n"
             "print(' '.join(missing))\n")
    asked = sorted(c for c in chains if not (c.startswith("ostrel.") and c.split(".")[1] in mirrors))
    result = subprocess.run([sys.executable, "-c", check, *asked], capture_output=True, text=True, timeout=120,
                            env=dict(os.environ, PYTHONPATH=str(build_dir / "python")))
    assert result.returncode == 0, result.stderr
    assert [line for line in result.stdout.splitlines() if line != "finished bindings"] == [""]


def test_the_test_command_is_the_one_ci_runs():
    contributors = section("For contributors")
    (command,) = code_blocks(contributors[contributors.index("\n### Build and run every test\n"):], "sh")
    ci = [line for line in (ROOT / ".ci" / "run").read_text().splitlines() if line and not line.startswith(("#", "set", "cd"))]
    assert ci == [command.strip()]


def test_the_benchmark_commands_take_the_runners_options():
    runner = (ROOT / "bench" / "run.py").read_text()
    options = set(re.findall(r'add_argument\("(--[\w-]+)"', runner))
    pages = PAGES["docs/contributing/benchmarks.md"] + section("For contributors")
    commands = [line.split("#")[0].split() for block in code_blocks(pages, "sh")
                for line in block.splitlines() if line.startswith("python3 bench/run.py")]
    assert len(commands) >= 3
    families = {p.name for p in (ROOT / "bench" / "families").iterdir() if p.is_dir()}
    for words in commands:
        used = [w for w in words[2:] if w.startswith("--")]
        assert set(used) <= options, words
        if "--family" in words:
            assert words[words.index("--family") + 1] in families
    usage = "python3 bench/run.py [BUILD] [--family NAME ...] [--quick]"
    assert usage in PAGES["docs/contributing/benchmarks.md"] and usage in runner


def test_the_names_the_new_family_walk_gives_exist():
    """Every name in backticks in "Adding a chip family" is spelled so somewhere in the tree."""
    tree = "\n".join((ROOT / f).read_text(errors="replace") for f in repository_files()
                     if f.endswith((".hpp", ".cpp", ".cmake", ".py", "CMakeLists.txt")))
    names = [n for n in re.findall(r"`([^`\n]+)`", PAGES["docs/contributing/adding-a-family.md"]) if " " not in n]
    assert len(names) > 30
    missing = [n for n in names if n not in tree and not (ROOT / n).exists() and "*" not in n and "NAME" not in n]
    assert missing == []


# What a block prints is in its comments, a line each: "print(x)  # prints: TEXT" or, for a
# statement that prints more than one line (a loop, say), comment lines "# prints: TEXT" after it.
# In TEXT, "..." stands for a value that varies from run to run.
PRINTS = re.compile(r"#[ \t]*prints: ?(.*?)[ \t]*$", flags=re.MULTILINE)


def expected_prints(code):
    return PRINTS.findall(code)


def printed_as_shown(printed, expected):
    """Whether the lines printed are the lines the comments show, in their order."""
    printed = [line.rstrip() for line in printed if line != "finished bindings"]
    patterns = [re.compile(".*".join(re.escape(part) for part in text.split("..."))) for text in expected]
    return len(printed) == len(patterns) and all(p.fullmatch(line) for p, line in zip(patterns, printed))


def shown(printed, expected):
    return "printed:\n%s\nthe page shows:\n%s" % ("\n".join(printed), "\n".join(expected))


# Runs a file as python runs a script, in __main__, whose names live until the interpreter ends,
# with what its print calls print written to a file of its own, apart from what the library's own
# code writes to sys.stdout (progress lines, a camera's information). Given --twice, it runs the
# file twice in the same names, as a notebook runs a cell again.
PRINTS_APART = """
import __main__, builtins, functools, sys
builtins.print = functools.partial(builtins.print, file=open(sys.argv[1], "w", buffering=1))
del sys.argv[:2]
times = 2 if sys.argv[0] == "--twice" else 1
del sys.argv[:times - 1]
__main__.__file__ = sys.argv[0]
with open(sys.argv[0]) as script:
    code = compile(script.read(), sys.argv[0], "exec")
for _ in range(times):
    exec(code, __main__.__dict__)
"""


# A block's first line says where it runs: "# server.py: ..." is that file, run beside the
# page's other blocks; "# needs the test build ..." and "# needs a display ..." run only where
# the build has the fixture module or a display is present. The others, in their order, are one
# file. A file that "serves until Ctrl-C or SIGTERM ends it" is started first, with no terminal,
# and prints "serving on" and its endpoints; every other file of the page then runs, given those
# endpoints on its command line and what the page's command line for it adds after them (a
# client's node id). The blocks that need a display are the visualiser's hub: they show their
# stream until they are ended, and a test of their own runs them.
FILE_BLOCK = re.compile(r"^# (\w+\.py): ")
SERVES = "serves until Ctrl-C or SIGTERM ends it"


def page_parts(name, test_build=False, display=False):
    """({file name: its block}, the one file the page's other blocks make) of a page."""
    files, chain = {}, []
    for block in code_blocks(PAGES[name], "python"):
        named = FILE_BLOCK.match(block)
        if named:
            files[named.group(1)] = block
        elif block.startswith("# needs the test build") and not test_build:
            continue
        elif block.startswith("# needs a display") and not display:
            continue
        else:
            chain.append(block)
    return files, "\n".join(chain)


def python_pages():
    """The pages whose Python blocks run without a display, in a file or in files of their own."""
    return [name for name in PAGES if any(not block.startswith("# needs a display")
                                          for block in code_blocks(PAGES[name], "python"))]


AS_A_SHELL_STARTS_IT = ("import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); "
                        "os.execv(sys.executable, [sys.executable] + sys.argv[1:])")
# As a script's shell starts its background job (`python server.py &`): Ctrl-C ignored.
AS_A_SCRIPT_STARTS_ITS_JOB = AS_A_SHELL_STARTS_IT.replace("SIG_DFL", "SIG_IGN")


def start_program(folder, name, environment, arguments=(), starter=AS_A_SHELL_STARTS_IT):
    """python NAME ARGUMENTS in the folder, as a service runs it: no terminal, nothing to read on
    its standard input; answers it and the line once it has printed a line of its own (it serves
    from then on)."""
    # Unbuffered, so that a line read leaves no other one unseen behind it. Ctrl-C's SIGINT at its
    # default, as a shell leaves it for a program it starts, whatever this process inherited (a
    # run started in the background ignores it, and so would the program).
    program = subprocess.Popen([sys.executable, "-c", starter, name, *arguments], cwd=folder,
                               env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, bufsize=0, start_new_session=True)
    line = "finished bindings"
    while line == "finished bindings":
        ready, _, _ = select.select([program.stdout], [], [], 120)
        line = program.stdout.readline().decode().strip() if ready else ""
    if not line:
        program.kill()
        pytest.fail("%s did not start: %s" % (name, program.communicate()[1].decode()))
    return program, line


def end_program(program, ending=signal.SIGTERM):
    """Ends it as its block says it ends (SIGTERM, or Ctrl-C's SIGINT); its exit code, the lines
    it printed after its first and what it wrote to its standard error."""
    if program.poll() is None:
        program.send_signal(ending)
    try:
        out, err = program.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        program.kill()
        out, err = program.communicate()
    return program.returncode, out.decode().splitlines(), err.decode()


def command_line_extra(page, name):
    """What the page's command line for a file gives after the two endpoints (a node id)."""
    text = " ".join(PAGES[page].split())
    lines = re.findall(r"`python %s tcp://\S+ tcp://\S+((?: [^\s`]+)*)`" % re.escape(name), text)
    return lines[0].split() if lines else []


def serves(block):
    return SERVES in block.splitlines()[0]


def run_file(folder, name, arguments, environment, twice=False):
    """Runs a file of a page to its end as the page's one file runs (twice in one interpreter,
    if asked); what it printed."""
    printed = folder / (name + ".printed")
    result = subprocess.run([sys.executable, "-c", PRINTS_APART, printed.name, *(["--twice"] if twice else []),
                             name, *arguments], cwd=folder, env=environment, capture_output=True, text=True,
                            timeout=600)
    lines = printed.read_text().splitlines() if printed.exists() else []
    assert result.returncode == 0, "\n".join(lines) + result.stdout + result.stderr
    assert "Traceback" not in result.stderr and logged_warnings(result.stderr) == [], result.stderr
    return lines


def run_page(page, folder, environment, test_build, written=lambda text: text):
    """Writes a page's files into the folder and starts those that serve, runs the page's other
    files with the endpoints the servers printed, then runs its one file, and ends what it
    started. Each file is written as `written` makes it of its block."""
    files, chain = page_parts(page, test_build)
    programs = []
    try:
        started = {name: () for name, block in files.items() if serves(block)}
        endpoints = []
        for name, arguments in started.items():
            (folder / name).write_text(written(files[name]))
            program, first = start_program(folder, name, environment, arguments)
            programs.append(((program, first), expected_prints(files[name])))
            endpoints += first.split()[2:] if first.startswith("serving on ") else []
        for name, block in files.items():
            if name not in started:
                (folder / name).write_text(written(block))
                printed = run_file(folder, name, endpoints + command_line_extra(page, name), environment)
                assert printed_as_shown(printed, expected_prints(block)), shown(printed, expected_prints(block))
        if chain:
            (folder / "main.py").write_text(written(chain))
            printed = run_file(folder, "main.py", [], environment)
            assert printed_as_shown(printed, expected_prints(chain)), shown(printed, expected_prints(chain))
    finally:
        for (program, first), expected in programs:
            code, rest, err = end_program(program)
            assert code == 0 and "Traceback" not in err and logged_warnings(err) == [], err
            assert printed_as_shown([first] + rest, expected), shown([first] + rest, expected)


def page_environment(build_dir, tmp_path):
    """Where a page's blocks run: a folder of their own, the test build's programs at build/ in
    it, the modules of the test build on the path, and no display."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    (tmp_path / "build").symlink_to(build_dir.resolve())
    environment = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    environment.pop("DISPLAY", None)
    return environment


@pytest.mark.parametrize("page", python_pages())
def test_each_pages_python_blocks_run_in_their_order(page, build_dir, tmp_path):
    environment = page_environment(build_dir, tmp_path)
    test_build = any((build_dir / "python").glob("ostrel_fixtures*"))
    run_page(page, tmp_path, environment, test_build)


@pytest.mark.parametrize("first", ["whole", "cut short after the open"])
def test_the_quick_start_runs_again_in_the_same_interpreter(build_dir, tmp_path, first):
    """As a notebook cell run a second time, after a first run to its end or one interrupted with the kit open:
    the second run prints what a first one does."""
    environment = page_environment(build_dir, tmp_path)
    (block,) = code_blocks(section("Quick start"), "python")
    lines = block.splitlines(True)
    opened = next(n for n, line in enumerate(lines) if "open_device(" in line)
    before = block if first == "whole" else "".join(lines[:opened + 1])
    (tmp_path / "before.py").write_text(before)
    (tmp_path / "quick.py").write_text(block)
    code = PRINTS_APART.replace("times = 2 if", "times = 1 if") + (
        "exec(compile(open('quick.py').read(), 'quick.py', 'exec'), __main__.__dict__)\n")
    result = subprocess.run([sys.executable, "-c", code, "quick.printed", "before.py"], cwd=tmp_path,
                            env=environment, capture_output=True, text=True, timeout=600)
    printed = (tmp_path / "quick.printed").read_text().splitlines()
    assert result.returncode == 0, "\n".join(printed) + result.stdout + result.stderr
    # The kit a run cut short left open is unplugged under its board, whose link says so; and the server that
    # held it closes under its client of then, which may say so too once the next server replaces it.
    said_of_the_cut = re.compile(r"WARN (tolvane::TolvaneReaderWriter: link read failed; retrying|kestrum::Dispatcher: "
                                 r"node 2: the server at tcp://\S+ closed the connection; \d+ waiting calls failed)$")
    warned = [line for line in logged_warnings(result.stderr)
              if not (first != "whole" and said_of_the_cut.search(line))]
    assert "Traceback" not in result.stderr and warned == [], result.stderr
    expected = expected_prints(before) + expected_prints(block)
    assert printed_as_shown(printed, expected), shown(printed, expected)


def test_no_block_leaves_a_value_unseen():
    """A statement that only reads a value (a name, a tuple, an operation, an attribute) shows
    nothing when the block runs as a file: the block prints it instead."""
    unseen = []
    for page, text in PAGES.items():
        for block in code_blocks(text, "python"):
            for statement in ast.walk(ast.parse(block)):
                if isinstance(statement, ast.Expr) and not isinstance(statement.value, (ast.Call, ast.Constant)):
                    unseen.append((page, ast.get_source_segment(block, statement)))
    assert unseen == []


def test_every_family_page_has_python_blocks_that_print():
    for family in added_families():
        assert expected_prints(page_parts(family_page(family))[1]), family


def chain_up_to(page, heading):
    """The page's one file, up to the end of this section's blocks."""
    blocks, file = [], []
    for block in code_blocks(PAGES[page][:PAGES[page].index("\n## %s\n" % heading)] + section(heading, PAGES[page]),
                             "python"):
        if not FILE_BLOCK.match(block):
            file.append(block)
    return "\n".join(file)


def test_a_refusal_raises_its_kind_on_the_server_and_runtime_error_through_the_proxy(build_dir, tmp_path):
    environment = page_environment(build_dir, tmp_path)
    (tmp_path / "refusal.py").write_text(chain_up_to(DEVICE_SERVER, "Errors by kind"))
    printed = run_file(tmp_path, "refusal.py", [], environment)
    assert printed[-2:] == ["ValueError Cannot create connection 0 -> 99",
                            "RuntimeError Cannot create connection 0 -> 99"]


@pytest.fixture
def device_server_files(build_dir, tmp_path):
    """A folder holding the files of the device server's page (server.py, client.py), and the
    environment they run in."""
    environment = page_environment(build_dir, tmp_path)
    files, _ = page_parts(DEVICE_SERVER)
    assert {"server.py", "client.py"} <= set(files)
    for name, block in files.items():
        (tmp_path / name).write_text(block)
    return tmp_path, environment


def test_server_py_given_a_port_another_program_holds_stops_at_once_as_the_pages_say(device_server_files):
    folder, environment = device_server_files
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        taken = "tcp://127.0.0.1:%d" % holder.getsockname()[1]
        # A server that bound would serve until the time-out: this one stops at once.
        result = subprocess.run([sys.executable, "server.py", taken, "tcp://127.0.0.1:*"], cwd=folder,
                                env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=120)
    text = 'Cannot bind to endpoint "%s": Address already in use' % taken
    assert result.returncode != 0 and "RuntimeError: " + text in result.stderr, result.stderr
    assert said('RuntimeError "Cannot bind to endpoint "tcp://127.0.0.1:33336": Address already in use"',
                DEVICE_SERVER)
    assert said('"Cannot bind to endpoint "tcp://127.0.0.1:33336": Address already in use"** (a RuntimeError',
                "README.md")


@pytest.mark.parametrize("ending", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "Ctrl-C"])
def test_server_py_serves_with_no_terminal_and_ends_cleanly_on_sigterm_and_ctrl_c(device_server_files, ending):
    folder, environment = device_server_files
    # As a service or nohup runs it: a session of its own, nothing to read on its standard input.
    server, line = start_program(folder, "server.py", environment)
    try:
        pub, pull = line.split()[2:]
        client = subprocess.run([sys.executable, "client.py", pub, pull, "2"], cwd=folder, env=environment,
                                capture_output=True, text=True, timeout=120)
        assert client.returncode == 0, client.stdout + client.stderr
        assert server.poll() is None  # still serving after its client, which left the board open
        started = time.monotonic()
        server.send_signal(ending)
        err = server.communicate(timeout=60)[1].decode()
        took = time.monotonic() - started
    finally:
        if server.poll() is None:
            server.kill()
            server.communicate()
    assert server.returncode == 0 and "Traceback" not in err and logged_warnings(err) == [], err
    assert took < 10, took


@pytest.mark.parametrize("ending", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "Ctrl-C"])
def test_server_py_ended_as_soon_as_it_says_where_it_serves_ends_cleanly(device_server_files, ending):
    # A supervisor that stops it once it has read the line, before any client came.
    folder, environment = device_server_files
    server, line = start_program(folder, "server.py", environment)
    assert line.startswith("serving on "), line
    status, _, err = end_program(server, ending)
    assert status == 0 and "Traceback" not in err and logged_warnings(err) == [], (status, err)


def test_server_py_started_with_ctrl_c_ignored_serves_on_after_one(device_server_files):
    # A script's background job, whose Ctrl-C is the script's: it serves on, and SIGTERM still ends it.
    folder, environment = device_server_files
    server, line = start_program(folder, "server.py", environment, starter=AS_A_SCRIPT_STARTS_ITS_JOB)
    try:
        pub, pull = line.split()[2:]
        server.send_signal(signal.SIGINT)
        client = subprocess.run([sys.executable, "client.py", pub, pull, "2"], cwd=folder, env=environment,
                                capture_output=True, text=True, timeout=120)
        assert client.returncode == 0, client.stdout + client.stderr
        assert server.poll() is None
    finally:
        status, _, err = end_program(server)
    assert status == 0 and "Traceback" not in err and logged_warnings(err) == [], (status, err)


def client_py_prints(folder):
    return expected_prints((folder / "client.py").read_text())


def run_clients(folder, environment, pub, pull, ids):
    """client.py started at once under each of these node ids; what each printed, in order of the ids."""
    clients = [subprocess.Popen([sys.executable, "-c", PRINTS_APART, "client-%s.printed" % node_id, "client.py",
                                 pub, pull, node_id], cwd=folder, env=environment, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True) for node_id in ids]
    results = []
    for client, node_id in zip(clients, ids):
        out, err = client.communicate(timeout=120)
        printed = (folder / ("client-%s.printed" % node_id)).read_text().splitlines()
        assert client.returncode == 0, "\n".join(printed) + out + err
        assert "Traceback" not in err and logged_warnings(err) == [], err
        results.append(printed)
    return results


def close_board(folder, environment, pub, pull, node_id):
    """Closes "board" from a client of its own, so that the next clients find it unopened."""
    code = ("import sys, ostrel\nostrel.setup_local_node(sys.argv[2], sys.argv[1], int(sys.argv[3]))\n"
            "ostrel.open_remote_node(1, 'server')\nostrel.server.DeviceController.close_device('board')\n")
    subprocess.run([sys.executable, "-c", code, pub, pull, node_id], cwd=folder, env=environment, check=True,
                   capture_output=True, timeout=120)


def test_two_client_py_started_at_once_print_what_the_page_says(device_server_files):
    """Each pair races for the one board: one opens it, the other takes it by its name, whichever
    of them lists it first; then the board is closed for the next pair."""
    folder, environment = device_server_files
    server, line = start_program(folder, "server.py", environment)
    try:
        pub, pull = line.split()[2:]
        # Every process under a node id of its own: one that just ended may not be gone yet at the server.
        for pair in range(4):
            first = 10 + 3 * pair
            for printed in run_clients(folder, environment, pub, pull, [str(first), str(first + 1)]):
                assert printed_as_shown(printed, client_py_prints(folder)), shown(printed, client_py_prints(folder))
            close_board(folder, environment, pub, pull, str(first + 2))
        # And one after the other, the second taking the board the first left open.
        for node_id in ("2", "4"):
            (printed,) = run_clients(folder, environment, pub, pull, [node_id])
            assert printed_as_shown(printed, client_py_prints(folder)), shown(printed, client_py_prints(folder))
    finally:
        code, _, err = end_program(server)
    assert code == 0 and logged_warnings(err) == [], err
    assert said("two clients started together print the same lines", DEVICE_SERVER)


# A client that opens the board as client.py does, says so just before its open and once it returned, and then
# waits to be killed.
OPENS_AND_WAITS = """
import sys, time, ostrel
ostrel.setup_local_node(sys.argv[2], sys.argv[1], int(sys.argv[3]))
ostrel.open_remote_node(1, "server")
controller = ostrel.server.DeviceController
(info,) = controller.get_unopened_devices()
print("opening", flush=True)
controller.open_device(info, "board")
print("opened", flush=True)
time.sleep(600)
"""


@pytest.mark.parametrize("when", ["opening", "opened"], ids=["as it opens", "after its open"])
def test_after_a_client_killed_holding_the_board_client_py_takes_it(device_server_files, when):
    folder, environment = device_server_files
    server, line = start_program(folder, "server.py", environment)
    try:
        pub, pull = line.split()[2:]
        killed = subprocess.Popen([sys.executable, "-c", OPENS_AND_WAITS, pub, pull, "2"], cwd=folder,
                                  env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        while True:
            said_line = killed.stdout.readline()
            assert said_line, "the client ended before it %s" % when
            if said_line.strip() == when:
                break
        killed.kill()
        killed.communicate()
        (printed,) = run_clients(folder, environment, pub, pull, ["4"])
        assert printed_as_shown(printed, client_py_prints(folder)), shown(printed, client_py_prints(folder))
    finally:
        code, _, err = end_program(server)
    assert code == 0 and logged_warnings(err) == [], err
    assert said("A client that ended without closing the board (an exception, Ctrl-C, a kill) leaves it open in "
                "the server", DEVICE_SERVER)


def unanswered_endpoints(folder, environment, holders):
    """Endpoints where nothing listens: two ports held by sockets that take no connection."""
    for holder in holders:
        holder.bind(("127.0.0.1", 0))
    return ["tcp://127.0.0.1:%d" % holder.getsockname()[1] for holder in holders], None


def swapped_endpoints(folder, environment, holders):
    """server.py's endpoints, PULL before PUB, and server.py itself."""
    server, line = start_program(folder, "server.py", environment)
    return line.split()[2:][::-1], server


def wrong_pub_endpoint(folder, environment, holders):
    """server.py's PULL endpoint, right, and a PUB endpoint where nothing listens, and server.py itself."""
    holders[0].bind(("127.0.0.1", 0))
    server, line = start_program(folder, "server.py", environment)
    return ["tcp://127.0.0.1:%d" % holders[0].getsockname()[1], line.split()[3]], server


TIMED_OUT = "Store with ID: 1 timed out on content request"
NO_ONE_TAKES = "node 1 takes nothing: a message for it was dropped after the send timeout;"


def run_client_py(folder, environment, given):
    return subprocess.run([sys.executable, "client.py", *given], cwd=folder, env=environment, capture_output=True,
                          text=True, timeout=120)


# Where something answers at the endpoints, though not as node 1, what the log says varies.
@pytest.mark.parametrize("endpoints, warned", [(unanswered_endpoints, NO_ONE_TAKES), (swapped_endpoints, None),
                                               (wrong_pub_endpoint, None)], ids=["no server", "swapped", "wrong PUB"])
def test_a_client_that_no_node_1_answers_is_told_as_the_pages_say(device_server_files, endpoints, warned):
    folder, environment = device_server_files
    with socket.socket() as first, socket.socket() as second:
        given, server = endpoints(folder, environment, [first, second])
        try:
            result = run_client_py(folder, environment, given + ["2"])
        finally:
            if server is not None:
                code, _, err = end_program(server)
                assert code == 0, err
    # The log's lines may cut into the traceback's: look for the texts, not for whole lines.
    # A RuntimeError of its kind: the content did not come in time.
    assert result.returncode != 0 and "CallTimeoutError" in result.stderr and TIMED_OUT in result.stderr, result.stderr
    assert said('CallTimeoutError (a RuntimeError) "%s"' % TIMED_OUT, DEVICE_SERVER) and said(
        '**"%s"** (a CallTimeoutError, which is a RuntimeError, from `open_remote_node`)' % TIMED_OUT, "README.md")
    if warned:
        assert warned + " more are dropped until it reads again" in result.stderr, result.stderr
        assert said('"%s ..."' % warned, DEVICE_SERVER)


def test_a_client_under_the_servers_own_node_id_is_told_as_the_pages_say(device_server_files):
    folder, environment = device_server_files
    server, line = start_program(folder, "server.py", environment)
    try:
        result = run_client_py(folder, environment, line.split()[2:] + ["1"])
    finally:
        code, _, err = end_program(server)
    text = "Trying to load local store as remote!"
    assert result.returncode != 0 and "RuntimeError: " + text in result.stderr, result.stderr
    assert said('**"%s"** (a RuntimeError from `open_remote_node`)' % text, "README.md")
    assert said('fails at once with "%s"' % text, DEVICE_SERVER)


def test_two_clients_under_one_node_id_are_warned_of_in_the_servers_log_only(device_server_files):
    folder, environment = device_server_files
    server, line = start_program(folder, "server.py", environment)
    try:
        pub, pull = line.split()[2:]
        for printed in run_clients(folder, environment, pub, pull, ["2", "2"]):  # they see nothing of it
            assert printed_as_shown(printed, client_py_prints(folder)), shown(printed, client_py_prints(folder))
    finally:
        code, _, err = end_program(server)
    assert code == 0, err
    (warning,) = logged_warnings(err)
    text = warning[warning.index("more than one process"):]
    assert text == ("more than one process is connected under node id 2: each process should have a node id of "
                    "its own (they observe as that id until they have all gone)")
    assert said('"%s"' % text, DEVICE_SERVER)
    assert said('**"%s"**, a warning in the server\'s log, which its clients never see' % text.split(" (")[0],
                "README.md")


# The errors a newcomer meets that the README lists with the code that meets them, and how the README
# introduces each: the text the program ends with is the README's, word for word.
NEWCOMERS_ERRORS = [
    ("import ostrel", "ModuleNotFoundError: No module named 'ostrel'", "at `import ostrel`"),
    ("import ostrel\nostrel.server", "AttributeError: module 'ostrel' has no attribute 'server'",
     "(an AttributeError)"),
    ("""import ostrel
node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)
ostrel.open_remote_node(1, "server")
ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)  # again: its mirrors go
ostrel.server""", "AttributeError: module 'ostrel' has no attribute 'server'", "(an AttributeError)"),
    ("""import ostrel
ostrel._emulation.plug_fx3_board(0x04B4, 0x5BC2, "KIT-1", 4)  # the quick start's
ostrel._emulation.plug_fx3_board(0x04B4, 0x5BC2, "KIT-1", 4)  # a family page's, in the same kernel""",
     'ValueError: An emulated device with serial number "KIT-1" is plugged in already (Bus 256 Device 1): unplug it '
     "first (its unplug(), or unplug_all())", "(a ValueError from a `plug_` call)"),
    ("""import ostrel
ostrel._emulation.plug_fx3_board(0x04B4, 0x5BC1, "KIT-1", 0)
node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
node.open_dev_kit()  # the server holds the board
ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)
ostrel.open_remote_node(1, "server")
(listed,) = ostrel.server.DeviceController.get_unopened_devices()
ostrel.server.DeviceController.open_device(listed, "kit")""",
     "RuntimeError: Error claiming interface: the board is already held (opened by this process or by another "
     "program)", "(a RuntimeError from `open_device`)"),
]


@pytest.mark.parametrize("code, error, how", NEWCOMERS_ERRORS, ids=lambda value: str(value)[:30])
def test_the_newcomers_errors_the_readme_lists_are_what_the_program_ends_with(build_dir, tmp_path, code, error, how):
    environment = page_environment(build_dir, tmp_path)
    if "No module named" in error:
        environment.pop("PYTHONPATH")  # a new shell, its environment not active
        if subprocess.run([sys.executable, "-c", "import ostrel"], env=environment, capture_output=True,
                          cwd=tmp_path).returncode == 0:
            pytest.skip("this interpreter has ostrel installed")
    result = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=environment, capture_output=True,
                            text=True, timeout=300)
    assert result.returncode != 0
    assert error in result.stderr.splitlines(), result.stderr  # the traceback's last line
    text = error.split(": ", 1)[1] if error.startswith(("AttributeError", "ValueError", "RuntimeError")) else error
    assert said('**"%s"** %s' % (text, how), "README.md"), text


def controller_rows():
    """(type names, the call that plugs in an emulated board) of the family table's boards that the device
    controller opens."""
    rows = [line.split("|")[1:-1] for line in PAGES[FAMILIES].splitlines() if line.startswith("| [")]
    return [(re.findall(r'"([^"]+)"', row[3]), re.findall(r"`(emu\.plug_\w+\([^`]*\))`", row[2]))
            for row in rows if "the device controller" in row[3]]


def registered_type_names():
    """The board and camera type names the device controller opens, from the family table and the cameras' page."""
    cameras = re.findall(r'"(Davis 240|Davis 346|DVXplorer)"', PAGES["docs/cameras.md"])
    return [name for names, _ in controller_rows() for name in names] + sorted(set(cameras), key=cameras.index)


def test_the_type_names_the_readme_lists_are_the_ones_the_controller_opens_and_any_other_is_refused(build_dir,
                                                                                                 tmp_path):
    environment = page_environment(build_dir, tmp_path)
    entry = section("When something goes wrong").split('**"Device builder missing for: X"**')[1].split("\n- ")[0]
    listed = re.findall(r'"([^"]+)"', entry)
    assert listed == registered_type_names()
    # Each opens its emulated board or camera, plugged in as the family table says; a name of none is refused
    # as the README says.
    plugs = [calls[0].replace("serial", repr("EMU-%d" % n)) for n, (_, calls) in enumerate(controller_rows())]
    code = """
import ostrel
emu = ostrel._emulation
%s
for n, model in enumerate(emu.CameraModel.__members__.values()):
    emu.plug_camera(model, "CAM-%%d" %% n)
node = ostrel.OstrelNode("tcp://127.0.0.1:*", "tcp://127.0.0.1:*", 1)
ostrel.setup_local_node(node.receiver_endpoint(), node.sender_endpoint(), 2)
ostrel.open_remote_node(1, "server")
controller = ostrel.server.DeviceController
with open("opened.txt", "w") as opened:  # apart from what the boards print as they open
    unknown = ostrel.device.DeviceInfo(controller.get_unopened_devices()[0])
    unknown.device_type_name += "-"
    try:  # a board's place with a type name of none, while the board is not open there
        controller.open_device(unknown, "unknown")
    except RuntimeError as error:
        print(error, unknown.device_type_name, sep="|", file=opened)
    for n, info in enumerate(controller.get_unopened_devices()):
        print(controller.open_device(info, "board_%%d" %% n).device_info.device_type_name, file=opened)
""" % "\n".join(plugs)
    result = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=environment, capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    printed = (tmp_path / "opened.txt").read_text().splitlines()
    refused, name = printed[0].split("|")
    assert refused == "Device builder missing for: " + name
    assert sorted(printed[1:]) == sorted(listed)


def named_nodes():
    """The names the streams page's table lists."""
    table = section("The named nodes", PAGES[STREAMS])
    return [name for line in table.splitlines() if line.startswith('| "')
            for name in re.findall(r'"([^"]+)"', line.split("|")[1])]


def test_every_named_node_the_streams_page_lists_builds_and_another_name_is_refused_as_the_readme_says(build_dir):
    names = named_nodes()
    assert "VantorEventStreamer" in names and len(names) == len(set(names))
    # Every node the users' pages name is among them.
    quoted = {name for text in USERS.values() for name in re.findall(
        r'"(\w+(?:Converter|Streamer|Crop|Decimate|Rescale|Select|Forward|Input|OutputEvents|EventFilter))"', text)}
    assert quoted and quoted <= set(names), quoted - set(names)
    code = ("import sys, ostrel\ngraph = ostrel.graph.EventFilterGraph()\nfor name in sys.argv[1:]:\n"
            "    graph.add_filter_node(name)\ntry:\n    graph.add_filter_node('NoSuchNode')\n"
            "except ValueError as error:\n    print(error)\n")
    result = subprocess.run([sys.executable, "-c", code, *names], capture_output=True, text=True, timeout=120,
                            env=dict(os.environ, PYTHONPATH=str(build_dir / "python")))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines()[-1] == "Unknown type: NoSuchNode"
    assert said('**"Unknown type: X"** (a ValueError from `add_filter_node`, a RuntimeError through a proxy)',
                "README.md")
    assert "streams.md#the-named-nodes" in section("When something goes wrong")


@pytest.mark.parametrize("printed, expected, same", [
    (["finished bindings", "Bus 256 Device 1 X", "True"], ["Bus 256 Device 1 X", "True"], True),
    (["opened in 0.52 s"], ["opened in ... s"], True),
    (["a  "], ["a"], True),
    (["Bus 256 Device 1 X"], ["Bus 256 Device 2 X"], False),
    (["one", "two"], ["one"], False),           # a line the page does not show
    (["one"], ["one", "two"], False),           # a line shown but not printed
    (["two", "one"], ["one", "two"], False),    # out of order
    (["a.b"], ["a-b"], False),                  # only "..." stands for anything
])
def test_printed_lines_are_compared_with_the_comments_line_by_line(printed, expected, same):
    assert printed_as_shown(printed, expected) == same


def test_the_comments_give_the_lines_a_block_prints():
    code = '''
print(info)  # prints: Bus 256 Device 1 TestBoard
for m in readings:
    print(m)
# prints: CurrentMeasurement 0 0.000387
# prints:
x = 1  # not a print
'''
    assert expected_prints(code) == ["Bus 256 Device 1 TestBoard", "CurrentMeasurement 0 0.000387", ""]


def shown_example_outputs():
    """(name, lines) of every output a page shows for one of the examples: a block that opens
    with the example's command line, then what it prints, every line of it."""
    for text in PAGES.values():
        for block in code_blocks(text, ""):
            lines = block.splitlines()
            command = re.fullmatch(r"\$ python examples/(\w+)\.py", lines[0]) if lines else None
            if command:
                yield command.group(1), lines[1:]


def test_the_pages_show_the_output_of_the_examples_that_print_a_summary():
    assert len({name for name, _ in shown_example_outputs()}) >= 2


@pytest.mark.parametrize("name, lines", list(shown_example_outputs()), ids=lambda value: str(value)[:20])
def test_the_output_shown_for_an_example_is_what_it_prints(build_dir, name, lines):
    assert example_lines(build_dir, name, timeout=300) == lines


def visualiser_command():
    """The visualiser's command as its page gives it, for this interpreter."""
    (command,) = code_blocks(PAGES[VISUALISER], "sh")
    words = shlex.split(command)
    assert words[0] == "python"
    return [sys.executable] + words[1:]


def test_the_hub_the_visualiser_joins_is_on_the_ports_the_pages_give():
    """server.py of the device server's page, given the endpoints that make it the visualiser's
    hub, binds the ports that the visualiser's blocks bind and join."""
    files, _ = page_parts(DEVICE_SERVER)
    text = " ".join(PAGES[DEVICE_SERVER].split())
    commands = re.findall(r"`python (\w+\.py) (tcp://\S+) (tcp://\S+)`", text)
    (command,) = {c for c in commands if c[0] in files and serves(files[c[0]])}
    visualiser = PAGES[VISUALISER]
    assert "`python server.py %s %s`" % command[1:] in " ".join(visualiser.split())
    joined = re.findall(r'setup_local_node\("(tcp://[^"]+)", "(tcp://[^"]+)"', visualiser)
    bound = re.findall(r'OstrelNode\("(tcp://[^"]+)", "(tcp://[^"]+)"', visualiser)
    assert joined and all(pull == command[2] and pub == command[1] for pull, pub in joined), (command, joined)
    assert bound and all(pub == command[1] and pull == command[2] for pub, pull in bound), (command, bound)


def shown_lines(printed):
    """The whole lines a file run apart has printed so far, the module's own first line left out."""
    text = printed.read_text() if printed.exists() else ""
    return [line for line in text.splitlines(True) if line.endswith("\n") and line != "finished bindings\n"]


# Where the hub file's two plots of 346 x 260 show on screen: side by side from the top left corner, as the
# visualiser lays out its first plots (x, y of a map's top left pixel).
WHOLE_MAP = test_visualiser.LEFT_MAP
RIGHT_MAP = (WHOLE_MAP[0] + 346 + test_visualiser.RIGHT_MAP[0] - test_visualiser.LEFT_MAP[0] - test_visualiser.MAP_SIDE,
             WHOLE_MAP[1])


def sweep_shown(image):
    """The camera's sweep in both plots: lit across the first, and in the second only right of column 100 (a
    margin of a few columns aside, for the fading edge)."""
    lit = test_visualiser._lit
    (x, y), (rx, ry) = WHOLE_MAP, RIGHT_MAP
    return (lit(image, x, y, x + 346, y + 260) > 5000 and lit(image, rx, ry, rx + 95, ry + 260) == 0
            and lit(image, rx + 105, ry, rx + 346, ry + 260) > 2000)


@pytest.mark.fixed_ports
def test_the_visualisers_hub_file_started_before_the_visualiser_stops_as_the_page_says(build_dir, tmp_path,
                                                                                       fixed_ports_lock):
    environment = page_environment(build_dir, tmp_path)
    _, chain = page_parts(VISUALISER, display=True)
    (tmp_path / "hub.py").write_text(chain)
    result = subprocess.run([sys.executable, "hub.py"], cwd=tmp_path, env=environment, capture_output=True, text=True,
                            timeout=120)
    text = "Store with ID: 3 timed out on content request"
    assert result.returncode != 0 and "ostrel.CallTimeoutError: " + text in result.stderr.splitlines(), result.stderr
    assert 'open_remote_node(3, "vis")' in result.stderr  # the line it stops at
    assert said('stops at `open_remote_node(3, "vis")` with "%s" (a CallTimeoutError)' % text, VISUALISER)


@pytest.mark.fixed_ports
@pytest.mark.parametrize("ended", ["window closed", "Ctrl-C"])
def test_the_visualisers_hub_file_shows_the_sweep_until_it_is_ended(build_dir, tmp_path, display, fixed_ports_lock,
                                                                     ended):
    environment = page_environment(build_dir, tmp_path)
    files, chain = page_parts(VISUALISER, display=True)
    assert not files and chain.startswith("# needs a display")
    (tmp_path / "hub.py").write_text(chain)
    expected = expected_prints(chain)
    assert expected  # it says how it ends
    visualiser = subprocess.Popen(visualiser_command(), env=dict(environment, DISPLAY=display),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    hub = None
    try:
        # Running, as a user starts it before the file that is its hub: its window is there.
        deadline = time.monotonic() + 120
        while not xclose.has_window(display, "Visualizer"):
            assert visualiser.poll() is None, visualiser.communicate()[1]
            assert time.monotonic() < deadline, "no window titled Visualizer"
            time.sleep(0.1)
        printed = tmp_path / "hub.printed"
        hub = subprocess.Popen([sys.executable, "-c", AS_A_SHELL_STARTS_IT, "-c", PRINTS_APART, printed.name,
                                "hub.py"], cwd=tmp_path, env=environment, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        while len(shown_lines(printed)) < len(expected):  # its line once it is wired
            assert hub.poll() is None, hub.communicate()[1].decode()
            assert time.monotonic() < deadline + 120, "the hub file did not wire the visualiser"
            time.sleep(0.1)
        image = test_visualiser._screenshot_when(display, build_dir / "visualiser-page.png", sweep_shown)
        assert sweep_shown(image), "the sweep did not show: see %s" % (build_dir / "visualiser-page.png")
        assert hub.poll() is None  # it shows the stream until it is ended
        if ended == "Ctrl-C":
            hub.send_signal(signal.SIGINT)
        else:
            deadline = time.monotonic() + 60
            while not xclose.close_window(display, "Visualizer"):
                assert time.monotonic() < deadline, "no window titled Visualizer"
                time.sleep(0.1)
            out, err = visualiser.communicate(timeout=60)
            assert visualiser.returncode == 0, err
        out, err = hub.communicate(timeout=60)
        err = err.decode()
        assert hub.returncode == 0 and "Traceback" not in err and logged_warnings(err) == [], err
        lines = printed.read_text().splitlines()
        assert printed_as_shown(lines, expected), shown(lines, expected)
    finally:
        if hub is not None and hub.poll() is None:
            hub.kill()
            hub.communicate()
        if visualiser.poll() is None:
            visualiser.send_signal(signal.SIGTERM)
            out, err = visualiser.communicate(timeout=60)
            assert visualiser.returncode == 0, err
    assert said("It shows the stream until Ctrl-C ends it or the visualiser's window is closed", VISUALISER)


def test_the_demos_output_is_the_one_the_readme_shows(build_dir):
    """Without a display, but for its line on the visualiser; the time the kit took to open varies."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    (shown_output,) = code_blocks(section("The demo"), "text")
    expected = [re.sub(r"in [0-9.]+ s", "in ... s", line) if line.startswith("opened as ") else line.rstrip()
                for line in shown_output.splitlines()]
    expected = ["no display: the visualiser is left out" if line.startswith("the ring is shown") else line
                for line in expected]
    assert said('without one the demo says "no display: the visualiser is left out"', "README.md")
    environment = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    environment.pop("DISPLAY", None)
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "demo.py")], capture_output=True, text=True,
                            timeout=600, env=environment)
    assert result.returncode == 0, result.stdout + result.stderr
    printed = result.stdout.splitlines()
    assert printed_as_shown(printed, expected[1:]), shown(printed, expected)
