// The flasher's two entries as the functions of the submodule flasher. The flasher
// blocks for as long as a board takes to erase and write; other Python threads run
// meanwhile.
#include <string>

#include "kestrum/python/Pybind11.hpp"

#include "flasher/Flasher.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "kestrum/python/InterpreterLock.hpp"

namespace {

// Wraps the flasher's function of the same name only to release the interpreter lock around it;
// the result passes through unchanged.
int flashFirmware(const std::string& commandLine)
{
    // Must stand before the call and stay a named object, since the lock is retaken when it is
    // destroyed at the end of the scope. The command line is already a C++ string, so no Python
    // object is touched meanwhile.
    const kestrum::python::InterpreterReleased released;
    return flasher::flashFirmware(commandLine);
}

int flashEmptyDevKit(const std::string& path)
{
    // Its destructor also runs when the call throws, for instance on a bad image, so the lock is
    // held again before the exception becomes a Python one.
    const kestrum::python::InterpreterReleased released;
    return flasher::flashEmptyDevKit(path);
}

} // namespace

// Binds the wrapper above; flasher::flashFirmware bound directly would skip its release of the
// lock.
KESTRUM_BIND_QUOTED_FREE_FUNCTION("flasher::flash_firmware", &flashFirmware,
                                  KESTRUM_FUNCTION_DOC("Runs a flasher command line on the one FX3 board on USB ('-h', "
                                                       "'-wv FILE 1.2.3.4', '-w -t FPGA_BOOT FILE', '-r -t "
                                                       "FPGA_BOOT', ...); 0, or -1 after an error message."),
                                  "command_line");
KESTRUM_BIND_QUOTED_FREE_FUNCTION("flasher::flash_empty_devkit", &flashEmptyDevKit,
                                  KESTRUM_FUNCTION_DOC("Starts the one board whose FX3 has no firmware yet (its boot "
                                                       "loader) with the FX3 boot image at path; 0 once it runs, -1 "
                                                       "when not. ValueError for a bad image, before anything is "
                                                       "sent."),
                                  "path");

KESTRUM_SUBMODULE_DOC("flasher",
                      "Writes firmware into a board's flash (flash_firmware, a command line as one text) and starts a "
                      "board whose FX3 has no firmware yet (flash_empty_devkit).");
