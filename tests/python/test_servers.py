"""What the tests' own helpers tell where a test cannot start: a test server that ended before its
ready line, a checkout without the test build."""
import os
import pathlib
import subprocess
import sys
import textwrap
import types

import pytest

import servers

ROOT = pathlib.Path(__file__).resolve().parents[2]

# How a server script ends before it is ready, and what the report says of it.
ENDINGS = [
    ("sys.exit(3)", "it exited with status 3"),
    ("os.kill(os.getpid(), signal.SIGKILL)", "it ended by signal SIGKILL"),
]


@pytest.mark.parametrize("ending, told", ENDINGS)
def test_a_server_script_that_ends_before_its_ready_line_is_reported_with_its_status_and_output(
        tmp_path, ending, told):
    script = tmp_path / "broken_server.py"
    script.write_text(textwrap.dedent(f"""
        import os, signal, sys
        print("finished bindings", flush=True)
        sys.stderr.write("no board to hold\\n")
        sys.stderr.flush()
        {ending}
    """))
    with pytest.raises(pytest.fail.Exception) as failed:
        servers.ScriptServer(script, "kit server", ["KIT-1"])
    text = str(failed.value)
    assert text.startswith("the kit server did not start: " + told), text
    assert "'finished bindings'" in text and "no board to hold" in text, text


def test_a_server_program_that_ends_before_its_ready_line_is_reported_with_its_status_and_output(tmp_path):
    (tmp_path / "bin").mkdir()
    program = tmp_path / "bin" / "broken-server"
    program.write_text("#!/bin/sh\necho 'cannot bind' >&2\nexit 2\n")
    program.chmod(0o755)
    with pytest.raises(pytest.fail.Exception) as failed:
        servers.start_server(tmp_path, program="broken-server")
    text = str(failed.value)
    assert text.startswith("broken-server did not start: it exited with status 2"), text
    assert "cannot bind" in text, text


def test_a_server_script_that_starts_passes_its_standard_error_on(tmp_path, capfd):
    script = tmp_path / "quiet_server.py"
    script.write_text(textwrap.dedent("""
        import sys
        sys.stderr.write("a warning before the ready line\\n")
        sys.stderr.flush()
        print("ready tcp://127.0.0.1:1 tcp://127.0.0.1:2", flush=True)
        sys.stdin.read()
        sys.stderr.write("a warning at the end\\n")
    """))
    server = servers.ScriptServer(script, "quiet server", [])
    server.close()
    err = capfd.readouterr().err
    assert "a warning before the ready line\n" in err and "a warning at the end\n" in err, err


def test_pytest_in_a_checkout_without_the_test_build_says_what_the_tests_need(tmp_path):
    env = {key: value for key, value in os.environ.items() if key not in ("PYTHONPATH", "OSTREL_BUILD_DIR")}
    env["OSTREL_BUILD_DIR"] = str(tmp_path / "build")  # none there
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "tests/python/test_import.py"],
                         cwd=ROOT, env=env, capture_output=True, text=True, timeout=120)
    assert run.returncode == pytest.ExitCode.USAGE_ERROR, run.stdout + run.stderr
    assert "the tests need the test build" in run.stdout + run.stderr and "bash scripts/test.sh" in run.stdout + \
        run.stderr, run.stdout + run.stderr


def test_a_server_script_that_leaves_a_line_unfinished_is_told_as_not_answering_instead_of_hanging(tmp_path):
    # A progress piece and the answer on its line are read as one answer; a piece that no line feed ends (a
    # server stuck after it) fails the ask within the server's time-out.
    script = tmp_path / "piece_server.py"
    script.write_text(textwrap.dedent("""
        import json, sys, time
        print("ready tcp://a tcp://b", flush=True)
        for line in sys.stdin:
            command = json.loads(line)[0]
            if command == "progress":
                for done in (10, 50, 100):
                    sys.stdout.write("%d%%" % done)
                    sys.stdout.flush()
                    time.sleep(0.05)
                print("answer 7", flush=True)
            elif command == "stuck":
                sys.stdout.write("50%")
                sys.stdout.flush()
    """))
    server = servers.ScriptServer(script, "kit server", ["KIT-1"], timeout=2)
    try:
        assert server.ask("progress", "KIT-1") == 7
        assert server.printed == ["10%50%100%"]
        with pytest.raises(AssertionError, match="the kit server did not answer stuck"):
            server.ask("stuck", "KIT-1")
    finally:
        server.close()


def test_every_answer_is_read_whole_while_a_call_under_way_prints_its_progress(tmp_path):
    # The system's own output (a flash write's progress pieces, from the thread of a call still under way) goes
    # through sys.stdout as the script's answers do: an answer told in pieces had a progress piece land inside it,
    # and the ask then waited for an answer line that never came.
    script = tmp_path / "progress_server.py"
    script.write_text(textwrap.dedent("""
        import json, sys, threading
        from device_script import tell_answer
        sys.setswitchinterval(1e-6)
        commands = threading.Semaphore(0)

        def progress():
            while True:  # one flash write's pieces for each command, told while its answer is
                commands.acquire()
                for done in range(0, 100, 10):
                    sys.stdout.write("\\rWriting to flash: %d%%" % done)
                    sys.stdout.flush()

        print("ready tcp://a tcp://b", flush=True)
        threading.Thread(target=progress, daemon=True).start()
        for line in sys.stdin:
            command, serial, number = json.loads(line)
            commands.release()
            tell_answer([command, number])
    """))
    server = servers.ScriptServer(script, "kit server", ["KIT-1"], timeout=10)
    try:
        for number in range(300):
            assert server.ask("count", "KIT-1", number) == ["count", number]
    finally:
        server.proc.kill()
        server.proc.wait()


def test_calling_clients_of_which_one_ends_before_it_mirrors_fail_at_once_and_leave_none_running(
        build_dir, monkeypatch):
    started = []
    made = servers.CallingClient.__init__

    def making(client, *arguments, **options):
        started.append(client)
        made(client, *arguments, **options)

    monkeypatch.setattr(servers.CallingClient, "__init__", making)
    with servers.running_server(build_dir) as (_, pub, pull):
        server = types.SimpleNamespace(pub=pub, pull=pull)
        # A node id the client's process cannot read: it exits before it mirrors, the others mirror.
        with pytest.raises(pytest.fail.Exception) as failed:
            servers.calling_clients(server, [(40, 1, "0"), ("forty-one", 1, "0"), (42, 1, "0")])
        text = str(failed.value)
        assert text == "the calling client did not mirror the server: it exited with status 1", text
        assert len(started) == 3 and all(client.proc.poll() is not None for client in started)
