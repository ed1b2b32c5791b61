#pragma once
// An emulated arbel dev kit's FX3 board, put together as the board classes do: the
// emulated chip at module 2, the FX3 board and its link opened at its place, the chip
// module (its packets routed to its queue) and the model on it. The model is brought up
// over the running link (it asks the chip for its version); with startLink false the
// link is stopped afterwards and runs only when a test steps it.
#include <chrono>
#include <memory>

#include "EmulatedFx3.hpp"
#include "arbel/ArbelModel.hpp"
#include "arbel/TolvaneModule.hpp"
#include "arbel/emulation/Chip.hpp"
#include "boards/common/Fx3LinkBoard.hpp"
#include "emulation/Fx3Board.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace testsupport {

struct ArbelBoard {
    PluggedFx3 plugged{"ARBEL-EMU", arbel::emulated::Chip::ChipSetId};
    std::shared_ptr<arbel::emulated::Chip> chip =
        emulation::installChipModule<arbel::emulated::Chip>(emulation::gpifOf(plugged.board));
    boards::common::Fx3LinkBoard board{device::DeviceInfo(plugged.board->serialNumber(), plugged.board->busNumber(),
                                                          plugged.board->deviceAddress(), 0, "ArbelDevKit")};
    tolvane::TolvaneReaderWriter& link = board.readerWriter();
    std::unique_ptr<arbel::TolvaneModule> owned =
        std::make_unique<arbel::TolvaneModule>(arbel::emulated::Chip::ModuleId, board.outgoingQueue());
    arbel::TolvaneModule* module = owned.get();
    std::unique_ptr<arbel::ArbelModel> model;

    explicit ArbelBoard(bool startLink = true)
    {
        board.dispatcher().setDispatchQueue(arbel::emulated::Chip::ModuleId, module->inbox());
        link.start();
        model = std::make_unique<arbel::ArbelModel>(*module, std::chrono::milliseconds(0));
        if (!startLink) link.stop();
    }
    // The link goes first: it hands packets to the module's queue; the model before its module.
    ~ArbelBoard()
    {
        link.stop();
        model.reset();
    }
    ArbelBoard(const ArbelBoard&) = delete;
    ArbelBoard& operator=(const ArbelBoard&) = delete;
};

} // namespace testsupport
