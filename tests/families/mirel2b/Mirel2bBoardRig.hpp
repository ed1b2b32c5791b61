#pragma once
// An emulated mirel2b test board opened as the board class opens it, for the chip
// benchmarks: the emulated chip at module 2, the board with its chip module and model,
// and its link started (or, with false, left to be stepped by hand).
#include <memory>

#include "EmulatedFx3.hpp"
#include "mirel2b/Mirel2bTestboard.hpp"
#include "mirel2b/emulation/Chip.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace testsupport {

struct Mirel2bBoardRig {
    PluggedFx3 plugged{"MIREL2B-EMU", mirel2b::emulated::Chip::ChipSetId};
    std::shared_ptr<mirel2b::emulated::Chip> chip =
        emulation::installChipModule<mirel2b::emulated::Chip>(emulation::gpifOf(plugged.board));
    std::unique_ptr<mirel2bTestboard::Mirel2bTestboard> board =
        std::make_unique<mirel2bTestboard::Mirel2bTestboard>(device::DeviceInfo(
            plugged.board->serialNumber(), plugged.board->busNumber(), plugged.board->deviceAddress(), 0,
            mirel2bTestboard::MIREL2B_TESTBOARD_NAME));
    tolvane::TolvaneReaderWriter& link = board->getReaderWriter();
    mirel2bTestboard::TolvaneModule* module = &board->getIoModule();
    // The board's own model, not owned here.
    std::shared_ptr<mirel2b::Mirel2bModel> model{std::shared_ptr<mirel2b::Mirel2bModel>(), &board->getModel()};

    explicit Mirel2bBoardRig(bool startLink = true)
    {
        if (startLink) board->startReaderWriter();
    }
    Mirel2bBoardRig(const Mirel2bBoardRig&) = delete;
    Mirel2bBoardRig& operator=(const Mirel2bBoardRig&) = delete;
};

} // namespace testsupport
