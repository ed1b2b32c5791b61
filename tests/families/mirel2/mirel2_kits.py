"""The mirel2 kit server the kit tests run (mirel2_kit_server.py, emulated kits behind a device server)."""
import pathlib

import pytest

from servers import ScriptServer, mirrored_servers
from test_emulation import emulation_built

SERVER_SCRIPT = pathlib.Path(__file__).resolve().with_name("mirel2_kit_server.py")


def kit_servers(build_dir, client_id, timeout=60):
    """The body of a kit-server fixture: yields start(*serials), which starts a kit server with emulated kits of
    those serial numbers and returns it with this process's mirror of it (ostrel.kits); afterwards the mirror and
    every server started are closed."""
    if not emulation_built(build_dir):
        pytest.skip("built without OSTREL_EMULATION")
    yield from mirrored_servers(lambda *serials: ScriptServer(SERVER_SCRIPT, "kit server", serials, timeout=timeout),
                                "kits", client_id)
