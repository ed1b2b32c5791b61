"""The README a newcomer follows and the contributors' pages beside it (docs/): the README's
contents list its sections and every link leads somewhere, every family's section takes the
same steps in the same order, the family table names every family and its example, every file,
program and name the pages give exists, the install line activates the environment it names,
the test and benchmark commands are the ones CI and the runner take, each section's Python
blocks, pasted in their order into one file, run as written and print what their comments say,
and the examples' output shown is what they print."""
import ast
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
import xclose

# Its tests take a minute or more, mostly waiting: under pytest-xdist the file starts before the others.
pytestmark = pytest.mark.long

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text()
# The contributors' pages, by file name.
DOCS = {path.name: path.read_text() for path in sorted((ROOT / "docs").glob("*.md"))}
PAGES = dict({"README.md": README}, **{"docs/" + name: text for name, text in DOCS.items()})
STEPS = ["Plug in or discover", "Open", "Configure", "Stream", "Measure", "Close"]


def sections(level):
    """{heading: text} of the README's headings of this level ("##" or "###")."""
    parts = re.split(r"^(%s [^\n]+)\n" % level, README, flags=re.MULTILINE)
    found = {}
    for heading, text in zip(parts[1::2], parts[2::2]):
        text = re.split(r"^#{2,%d} " % len(level), text, flags=re.MULTILINE)[0]
        found[heading[len(level) + 1:]] = text
    return found


def section(heading, text=README):
    """The text under a "## " heading, its own "### " parts included."""
    start = text.index("\n## %s\n" % heading)
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def anchor(heading):
    """The fragment a heading's link takes, as the repository's site makes it."""
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def headings(text):
    """The headings of a page, outside its code blocks."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.MULTILINE | re.DOTALL)
    return re.findall(r"^#{1,6} (.+)$", text, flags=re.MULTILINE)


def test_the_contents_list_every_section_in_order():
    contents = section("Contents")
    listed = re.findall(r"\]\(#([\w-]+)\)", contents)
    sections_ = [h for h in re.findall(r"^## (.+)$", README, flags=re.MULTILINE) if h != "Contents"]
    # Every section, in its order; a family's section is listed beside the family table's.
    assert [a for a in listed if a in {anchor(h) for h in sections_}] == [anchor(h) for h in sections_]
    assert set(listed) <= {anchor(h) for h in headings(README)}


def test_every_link_of_the_pages_leads_to_a_file_and_heading_that_exist():
    links = []
    for name, text in PAGES.items():
        folder = (ROOT / name).parent
        for target in re.findall(r"\]\(([^)\s]+)\)", text):
            if re.match(r"\w+://", target):
                continue
            path, _, fragment = target.partition("#")
            page = (folder / path).resolve() if path else ROOT / name
            links.append((name, target))
            assert page.is_file(), (name, target)
            if fragment:
                assert fragment in {anchor(h) for h in headings(page.read_text())}, (name, target)
    # The README leads to each contributors' page.
    assert {"docs/" + page for page in DOCS} <= {target.partition("#")[0] for name, target in links
                                                 if name == "README.md"}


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


def test_each_family_has_one_section_with_the_same_steps_in_the_same_order():
    families = added_families()
    assert families
    headings = [h for h in sections("##") if re.match(r"\w+: ", h)]
    named = [h.split(":")[0] for h in headings]
    assert sorted(named) == sorted(families)
    for heading in headings:
        steps = re.findall(r"^### (.+)$", section(heading), flags=re.MULTILINE)
        assert steps == STEPS, heading


def test_the_family_table_gives_every_family_an_example_that_exists():
    rows = [line.split("|")[1:-1] for line in section("The chip families").splitlines() if line.startswith("| ")]
    header, body = rows[0], rows[1:]
    assert [cell.strip() for cell in header] == ["Family", "Board", "Emulated board", "Opened by", "Example"]
    assert sorted(row[0].strip() for row in body) == sorted(added_families())
    for row in body:
        example = re.fullmatch(r"\s*`(examples/\w+\.py)`\s*", row[4])
        assert example and (ROOT / example.group(1)).is_file(), row


# Placeholders that stand for a name of the reader's choice.
PLACEHOLDER = re.compile(r"NAME|<|\*|mychip|Mychip|MYCHIP|\.\.\.|FILE|/path/to/")
# What pip and install-deps.sh make beside the modules, and the files the README's blocks are, not in the tree.
INSTALLED = {"ostrel.libs/", ".venv/"} | set(re.findall(r"^```python\n# (\w+\.py): ", README, flags=re.MULTILINE))
PATH = re.compile(r"^[\w.+-]+(?:/[\w.+-]*)*\.(?:hpp|cpp|cmake|py|sh|txt|md|png)$|^[\w.-]+(?:/[\w.-]+)*/$"
                  r"|^scripts/[\w.-]+$")


def repository_files():
    listed = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True, check=True).stdout
    return listed.split()


def named_paths():
    """Every file or folder path the README and the contributors' pages name in backticks."""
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


EXTERNALLY_MANAGED = ("import os, sys, sysconfig; sys.exit(sys.prefix == sys.base_prefix and os.path.isfile("
                      "os.path.join(sysconfig.get_path('stdlib'), 'EXTERNALLY-MANAGED')))")


def externally_managed(python):
    """Whether pip refuses to install into this interpreter (Debian's own python3)."""
    return subprocess.run([str(python), "-c", EXTERNALLY_MANAGED]).returncode == 1


def test_the_install_line_activates_the_environment_before_pip_and_python():
    # The line, then what every later shell needs, as a step of its own right after it.
    line, later_shells = code_blocks(section("Install"), "sh")
    steps = [step.strip() for step in line.strip().split("&&")]
    assert steps == ["bash scripts/install-deps.sh", ". scripts/activate", "pip install .", "python examples/demo.py"]
    assert later_shells.strip() == ". scripts/activate"
    assert ". .venv/bin/activate" in section("Install")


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
    return re.findall(r"`([^`\n]+)`", re.sub(r"^```.*?^```", "", text, flags=re.MULTILINE | re.DOTALL))


# Names from outside the tree (CMake's, pip's), and the form of every dunder name.
OUTSIDE = {"CMAKE_BUILD_PARALLEL_LEVEL", "uninstall", "__x__"}


def test_every_name_the_pages_give_in_backticks_is_spelled_so_in_the_tree():
    """Each word of a name in backticks is a name of the sources, scripts or build files, as
    spelled there or as Python spells a C++ name (getLinkStatistics: get_link_statistics)."""
    tree = "\n".join((ROOT / f).read_text(errors="replace") for f in repository_files()
                     if f.endswith((".hpp", ".cpp", ".cmake", ".py", ".sh", ".toml", "CMakeLists.txt", "activate")))
    spelled = set(re.findall(r"\w+", tree))
    spelled |= {re.sub(r"(?<=[a-z0-9])([A-Z])", r"_\1", name).lower() for name in spelled}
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
    pages = DOCS["benchmarks.md"] + section("For contributors")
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
    assert usage in DOCS["benchmarks.md"] and usage in runner


def run_block(code, build_dir):
    environment = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120,
                            env=environment, cwd=ROOT)
    assert result.returncode == 0, result.stdout + result.stderr
    return [line for line in result.stdout.splitlines() if line != "finished bindings"]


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
    return "printed:\n%s\nthe README shows:\n%s" % ("\n".join(printed), "\n".join(expected))


# Runs a file as python runs a script, in __main__, whose names live until the interpreter ends,
# with what its print calls print written to a file of its own, apart from what the library's own
# code writes to sys.stdout (progress lines, a camera's information).
PRINTS_APART = """
import __main__, builtins, functools, sys
builtins.print = functools.partial(builtins.print, file=open(sys.argv[1], "w", buffering=1))
del sys.argv[:2]
__main__.__file__ = sys.argv[0]
with open(sys.argv[0]) as script:
    exec(compile(script.read(), sys.argv[0], "exec"), __main__.__dict__)
"""


# A block's first line says where it runs: "# server.py: ..." is that file, run beside the
# section's other blocks; "# needs the test build ..." and "# needs a display ..." run only
# where the build has the fixture module or a display is present. The others, in their order,
# are one file. A file that "serves until Ctrl-C or SIGTERM ends it" is started first, with no
# terminal, and prints "serving on" and its endpoints; every other file of the section then
# runs, given those endpoints on its command line and what the section's command line for it
# adds after them (a client's node id).
FILE_BLOCK = re.compile(r"^# (\w+\.py): ")
SERVES = "serves until Ctrl-C or SIGTERM ends it"


def python_sections():
    """The "## " headings whose text holds Python blocks."""
    return [h for h in sections("##") if code_blocks(section(h), "python")]


def section_parts(heading, test_build, display):
    """({file name: its block}, the one file the section's other blocks make) of a section."""
    files, chain = {}, []
    for block in code_blocks(section(heading), "python"):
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


AS_A_SHELL_STARTS_IT = ("import os, signal, sys; signal.signal(signal.SIGINT, signal.SIG_DFL); "
                        "os.execv(sys.executable, [sys.executable] + sys.argv[1:])")


def start_program(folder, name, environment, arguments=()):
    """python NAME ARGUMENTS in the folder, as a service runs it: no terminal, nothing to read on
    its standard input; answers it and the line once it has printed a line of its own (it serves
    from then on)."""
    # Unbuffered, so that a line read leaves no other one unseen behind it. Ctrl-C's SIGINT at its
    # default, as a shell leaves it for a program it starts, whatever this process inherited (a
    # run started in the background ignores it, and so would the program).
    program = subprocess.Popen([sys.executable, "-c", AS_A_SHELL_STARTS_IT, name, *arguments], cwd=folder,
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


def visualiser_command():
    """The visualiser's command as "The visualiser" gives it, for this interpreter."""
    (command,) = code_blocks(section("The visualiser"), "sh")
    words = shlex.split(command)
    assert words[0] == "python"
    return [sys.executable] + words[1:]


def test_the_hub_the_visualiser_joins_is_on_the_ports_the_pages_give():
    """server.py of "The device server", given the endpoints that make it the visualiser's hub,
    binds the ports that the visualiser's blocks bind and join."""
    files, _ = section_parts("The device server and remote stores", False, False)
    text = " ".join(section("The device server and remote stores").split())
    commands = re.findall(r"`python (\w+\.py) (tcp://\S+) (tcp://\S+)`", text)
    (command,) = {c for c in commands if c[0] in files and serves(files[c[0]])}
    visualiser = section("The visualiser")
    joined = re.findall(r'setup_local_node\("(tcp://[^"]+)", "(tcp://[^"]+)"', visualiser)
    bound = re.findall(r'OstrelNode\("(tcp://[^"]+)", "(tcp://[^"]+)"', visualiser)
    assert joined and all(pull == command[2] and pub == command[1] for pull, pub in joined), (command, joined)
    assert bound and all(pub == command[1] and pull == command[2] for pub, pull in bound), (command, bound)


def command_line_extra(heading, name):
    """What the section's command line for a file gives after the two endpoints (a node id)."""
    text = " ".join(section(heading).split())
    lines = re.findall(r"`python %s tcp://\S+ tcp://\S+((?: [^\s`]+)*)`" % re.escape(name), text)
    return lines[0].split() if lines else []


def serves(block):
    return SERVES in block.splitlines()[0]


def run_file(folder, name, arguments, environment):
    """Runs a file of a section to its end as the section's one file runs; what it printed."""
    printed = folder / (name + ".printed")
    result = subprocess.run([sys.executable, "-c", PRINTS_APART, printed.name, name, *arguments], cwd=folder,
                            env=environment, capture_output=True, text=True, timeout=600)
    lines = printed.read_text().splitlines() if printed.exists() else []
    assert result.returncode == 0, "\n".join(lines) + result.stdout + result.stderr
    assert "Traceback" not in result.stderr and logged_warnings(result.stderr) == [], result.stderr
    return lines


def run_section(heading, folder, environment, test_build, display):
    """Writes a section's files into the folder and starts those that serve, runs the
    section's other files with the endpoints the servers printed, starts the visualiser where a
    block needs a display (the block is its hub), then runs its one file, and ends what it
    started."""
    files, chain = section_parts(heading, test_build, display is not None)
    programs = []
    visualiser = None
    try:
        started = {name: () for name, block in files.items() if serves(block)}
        endpoints = []
        for name, arguments in started.items():
            (folder / name).write_text(files[name])
            program, first = start_program(folder, name, environment, arguments)
            programs.append(((program, first), expected_prints(files[name])))
            endpoints += first.split()[2:] if first.startswith("serving on ") else []
        for name, block in files.items():
            if name not in started:
                (folder / name).write_text(block)
                printed = run_file(folder, name, endpoints + command_line_extra(heading, name), environment)
                assert printed_as_shown(printed, expected_prints(block)), shown(printed, expected_prints(block))
        if display is not None and "# needs a display" in chain:
            visualiser = subprocess.Popen(visualiser_command(), env=dict(environment, DISPLAY=display),
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            # Running, as a user starts it before the file that is its hub: its window is there.
            deadline = time.monotonic() + 120
            while not xclose.has_window(display, "Visualizer"):
                assert visualiser.poll() is None, visualiser.communicate()[1]
                assert time.monotonic() < deadline, "no window titled Visualizer"
                time.sleep(0.1)
        (folder / "main.py").write_text(chain)
        result = subprocess.run([sys.executable, "-c", PRINTS_APART, "printed.txt", "main.py"], cwd=folder,
                                env=environment, capture_output=True, text=True, timeout=600)
        printed = (folder / "printed.txt").read_text().splitlines() if (folder / "printed.txt").exists() else []
        assert result.returncode == 0, "\n".join(printed) + result.stdout + result.stderr
        assert "Traceback" not in result.stderr and logged_warnings(result.stderr) == [], result.stderr
        assert printed_as_shown(printed, expected_prints(chain)), shown(printed, expected_prints(chain))
    finally:
        if visualiser is not None:
            visualiser.send_signal(signal.SIGTERM)
            out, err = visualiser.communicate(timeout=60)
            assert visualiser.returncode == 0, err
        for (program, first), expected in programs:
            code, rest, err = end_program(program)
            assert code == 0 and "Traceback" not in err and logged_warnings(err) == [], err
            assert printed_as_shown([first] + rest, expected), shown([first] + rest, expected)


def binds_fixed_ports(heading):
    """Whether a section's blocks use the visualiser's hub ports, which test runs take in turns."""
    return any("33335" in block for block in code_blocks(section(heading), "python"))


def readme_cases():
    for heading in python_sections():
        marks = [pytest.mark.fixed_ports] if binds_fixed_ports(heading) else []
        yield pytest.param(heading, marks=marks, id=heading.split(":")[0])


@pytest.mark.parametrize("heading", list(readme_cases()))
def test_each_sections_python_blocks_run_in_their_order(heading, build_dir, tmp_path, request):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    blocks = code_blocks(section(heading), "python")
    if binds_fixed_ports(heading):
        request.getfixturevalue("fixed_ports_lock")
    display = request.getfixturevalue("display") if any(b.startswith("# needs a display") for b in blocks) else None
    (tmp_path / "build").symlink_to(build_dir.resolve())  # where a block finds the test build's programs
    environment = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    environment.pop("DISPLAY", None)
    test_build = any((build_dir / "python").glob("ostrel_fixtures*"))
    run_section(heading, tmp_path, environment, test_build, display)


def test_the_quick_start_comes_early_and_prints_what_it_got():
    start = README.index("\n## Quick start\n")
    assert README[:start].count("\n") < 100
    (block,) = code_blocks(section("Quick start"), "python")
    assert "plug_" in block and "open_device" in block and expected_prints(block)


def test_the_quick_starts_lines_run_again_in_one_interpreter(build_dir, tmp_path):
    """The quick start's lines run twice in one interpreter, as a notebook's cell run again, with the kit
    that an earlier run plugged in unplugged first (a second kit of its serial is refused): each run prints
    what the comments say, and nothing is logged as a warning but one thing, which comes of the second run
    closing the first run's server under its client: that client's content request answered into the void
    (sent before its subscription reached the server, and sent again) still waits for its answer then, and
    is told as a waiting call that failed."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    (block,) = code_blocks(section("Quick start"), "python")
    cell = "import ostrel\nostrel._emulation.unplug_all()\n" + block
    (tmp_path / "main.py").write_text(cell + "\n" + cell)
    result = subprocess.run([sys.executable, "-c", PRINTS_APART, "printed.txt", "main.py"], cwd=tmp_path,
                            env=dict(os.environ, PYTHONPATH=str(build_dir / "python")), capture_output=True,
                            text=True, timeout=600)
    printed = (tmp_path / "printed.txt").read_text().splitlines() if (tmp_path / "printed.txt").exists() else []
    assert result.returncode == 0, "\n".join(printed) + result.stdout + result.stderr
    left_over = re.compile(r"^[0-9:,]+ WARN kestrum::Dispatcher: node 2: the server at \S+ closed the connection; "
                           r"[0-9]+ waiting calls failed$")
    warned = [line for line in logged_warnings(result.stderr) if not left_over.match(line)]
    assert "Traceback" not in result.stderr and warned == [], result.stderr
    expected = expected_prints(block) * 2
    assert printed_as_shown(printed, expected), shown(printed, expected)


def test_no_block_leaves_a_value_unseen():
    """A statement that only reads a value (a name, a tuple, an operation, an attribute) shows
    nothing when the block runs as a file: the block prints it instead."""
    unseen = []
    for heading in python_sections():
        for block in code_blocks(section(heading), "python"):
            for statement in ast.walk(ast.parse(block)):
                if isinstance(statement, ast.Expr) and not isinstance(statement.value, (ast.Call, ast.Constant)):
                    unseen.append((heading, ast.get_source_segment(block, statement)))
    assert unseen == []


def test_every_family_section_has_python_blocks():
    assert set(added_families()) <= {h.split(":")[0] for h in python_sections()}


def test_a_refusal_raises_its_kind_on_the_server_and_runtime_error_through_the_proxy(build_dir):
    text = section("The device server and remote stores")
    text = text[text.index("**Errors through a proxy.**"):]
    block = code_blocks(text, "python")[0]
    assert run_block(block, build_dir) == ["ValueError Cannot create connection 0 -> 99",
                                           "RuntimeError Cannot create connection 0 -> 99"]
    assert expected_prints(block) == run_block(block, build_dir)


@pytest.fixture
def device_server_files(build_dir, tmp_path):
    """A folder holding the files of "The device server" (server.py, client.py), and the
    environment they run in."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    files, _ = section_parts("The device server and remote stores", False, False)
    assert {"server.py", "client.py"} <= set(files)
    for name, block in files.items():
        (tmp_path / name).write_text(block)
    return tmp_path, dict(os.environ, PYTHONPATH=str(build_dir / "python"))


def said_in_the_device_server_section(text):
    return text in " ".join(section("The device server and remote stores").split())


def test_server_py_given_a_port_another_program_holds_stops_at_once_as_the_readme_says(device_server_files):
    folder, environment = device_server_files
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        taken = "tcp://127.0.0.1:%d" % holder.getsockname()[1]
        # A server that bound would serve until the time-out: this one stops at once.
        result = subprocess.run([sys.executable, "server.py", taken, "tcp://127.0.0.1:*"], cwd=folder,
                                env=environment, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=120)
    said = 'RuntimeError: Cannot bind to endpoint "%s": Address already in use' % taken
    assert result.returncode != 0 and said in result.stderr, result.stderr
    assert said_in_the_device_server_section(
        'RuntimeError "Cannot bind to endpoint "tcp://127.0.0.1:33336": Address already in use"')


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
        assert server.poll() is None  # still serving after its client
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


def unanswered_endpoints(folder, environment, holders):
    """Endpoints where nothing listens: two ports held by sockets that take no connection."""
    for holder in holders:
        holder.bind(("127.0.0.1", 0))
    return ["tcp://127.0.0.1:%d" % holder.getsockname()[1] for holder in holders], None


def swapped_endpoints(folder, environment, holders):
    """server.py's endpoints, PULL before PUB, and server.py itself."""
    server, line = start_program(folder, "server.py", environment)
    return line.split()[2:][::-1], server


TIMED_OUT = "Store with ID: 1 timed out on content request"
NO_ONE_TAKES = ("kestrum::ZMQMessageForwarder: node 1 takes nothing: a message for it was dropped after the send "
                "timeout;")


# Where something answers at the endpoints, though not as node 1, what the log says varies.
@pytest.mark.parametrize("endpoints, warned", [(unanswered_endpoints, NO_ONE_TAKES), (swapped_endpoints, None)],
                         ids=["no server", "swapped"])
def test_a_client_that_no_node_1_answers_is_told_as_the_readme_says(device_server_files, endpoints, warned):
    folder, environment = device_server_files
    with socket.socket() as first, socket.socket() as second:
        given, server = endpoints(folder, environment, [first, second])
        try:
            result = subprocess.run([sys.executable, "client.py", *given, "2"], cwd=folder, env=environment,
                                    capture_output=True, text=True, timeout=120)
        finally:
            if server is not None:
                code, _, err = end_program(server)
                assert code == 0, err
    # The log's lines may cut into the traceback's: look for the texts, not for whole lines.
    assert result.returncode != 0 and "RuntimeError" in result.stderr and TIMED_OUT in result.stderr, result.stderr
    assert said_in_the_device_server_section('RuntimeError "%s"' % TIMED_OUT)
    if warned:
        assert warned + " more are dropped until it reads again" in result.stderr, result.stderr
        assert said_in_the_device_server_section('"%s ..."' % warned)


@pytest.mark.parametrize("printed, expected, same", [
    (["finished bindings", "Bus 256 Device 1 X", "True"], ["Bus 256 Device 1 X", "True"], True),
    (["opened in 0.52 s"], ["opened in ... s"], True),
    (["a  "], ["a"], True),
    (["Bus 256 Device 1 X"], ["Bus 256 Device 2 X"], False),
    (["one", "two"], ["one"], False),           # a line the README does not show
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


def test_the_emulated_board_lines_run_as_written(build_dir):
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    text = sections("###")["Emulated boards"]
    run_block("\n".join(code_blocks(text, "python")), build_dir)


def test_the_names_the_new_family_walk_gives_exist():
    """Every name in backticks in "Adding a chip family" is spelled so somewhere in the tree."""
    tree = "\n".join((ROOT / f).read_text(errors="replace") for f in repository_files()
                     if f.endswith((".hpp", ".cpp", ".cmake", ".py", "CMakeLists.txt")))
    names = [n for n in re.findall(r"`([^`\n]+)`", DOCS["adding-a-family.md"]) if " " not in n]
    assert len(names) > 30
    missing = [n for n in names if n not in tree and not (ROOT / n).exists() and "*" not in n]
    assert missing == []


def shown_example_outputs():
    """(name, lines) of every output the README shows for one of the examples: a block that
    opens with the example's command line, then what it prints, every line of it."""
    for block in code_blocks(README, ""):
        lines = block.splitlines()
        command = re.fullmatch(r"\$ python examples/(\w+)\.py", lines[0]) if lines else None
        if command:
            yield command.group(1), lines[1:]


def test_the_readme_shows_the_output_of_the_examples_that_print_a_summary():
    assert len({name for name, _ in shown_example_outputs()}) >= 2


@pytest.mark.parametrize("name, lines", list(shown_example_outputs()), ids=lambda value: str(value)[:20])
def test_the_output_shown_for_an_example_is_what_it_prints(build_dir, name, lines):
    assert example_lines(build_dir, name, timeout=300) == lines
