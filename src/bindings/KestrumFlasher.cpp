// The flasher's two entries as the functions of the submodule flasher. The flasher
// blocks for as long as a board takes to erase and write; other Python threads run
// meanwhile.
#include <string>

#include "kestrum/python/Pybind11.hpp"

#include "flasher/Flasher.hpp"
#include "kestrum/python/BindingUnit.hpp"
#include "kestrum/python/InterpreterLock.hpp"

namespace {

int flashFirmware(const std::string& commandLine)
{
    const kestrum::python::InterpreterReleased released;
    return flasher::flashFirmware(commandLine);
}

int flashEmptyDevKit(const std::string& path)
{
    const kestrum::python::InterpreterReleased released;
    return flasher::flashEmptyDevKit(path);
}

} // namespace

KESTRUM_BIND_QUOTED_FREE_FUNCTION("flasher::flash_firmware", &flashFirmware);
KESTRUM_BIND_QUOTED_FREE_FUNCTION("flasher::flash_empty_devkit", &flashEmptyDevKit);
