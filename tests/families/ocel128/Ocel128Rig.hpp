#pragma once
// An ocel128 test board opened on an emulated board, in the shape the chip benchmarks
// take (link, model, module, chip): the sensor sends from the start, without waiting
// for a bring-up.
#include <memory>

#include "EmulatedFx3.hpp"
#include "emulation/Fx3Board.hpp"
#include "ocel128/Ocel128Testboard.hpp"
#include "ocel128/emulation/Chip.hpp"

namespace testsupport {

struct Ocel128Rig {
    PluggedFx3 plugged{"OCEL128-EMU", ocel128::emulated::Chip::ChipSetId};
    std::shared_ptr<ocel128::emulated::Chip> chip =
        emulation::installChipModule<ocel128::emulated::Chip>(emulation::gpifOf(plugged.board));
    ocel128Testboard::Ocel128Testboard board{device::DeviceInfo(plugged.board->serialNumber(),
                                                                plugged.board->busNumber(),
                                                                plugged.board->deviceAddress(), 0, "Ocel128Testboard")};
    tolvane::TolvaneReaderWriter& link = board.getReaderWriter();
    ocel128Testboard::TolvaneModule* module = &board.getIoModule();
    // Borrowed from the board, which owns it.
    std::shared_ptr<ocel128::Ocel128Model> model{std::shared_ptr<void>{}, &board.getModel()};

    // With startLink false the link runs only when a benchmark steps it.
    explicit Ocel128Rig(bool startLink = true)
    {
        chip->setOutputBeforeResets(true);
        if (startLink) board.startReaderWriter();
    }
};

} // namespace testsupport
