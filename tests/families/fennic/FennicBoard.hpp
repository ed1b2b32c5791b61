#pragma once
// A fennic chip's stack on an emulated 0x5BC1 FX3 board, put together as the dev kit
// does for its chip: the emulated chip at module 2, the FX3 board and its link opened at
// its place, the chip module (both packet formats of module 2 routed to its queue) and
// the model that borrows it; without the kit's monitors and bring-up.
#include <memory>

#include "EmulatedFx3.hpp"
#include "boards/common/Fx3LinkBoard.hpp"
#include "emulation/Fx3Board.hpp"
#include "fennic/FennicModel.hpp"
#include "fennic/TolvaneModule.hpp"
#include "fennic/emulation/Chip.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace testsupport {

struct FennicBoard {
    using Chip = fennic::emulated::Chip;
    PluggedFx3 plugged{"FENNIC-EMU", 0x7E, Chip::ProductId};
    std::shared_ptr<Chip> chip = emulation::installChipModule<Chip>(emulation::gpifOf(plugged.board));
    boards::common::Fx3LinkBoard board{device::DeviceInfo(plugged.board->serialNumber(), plugged.board->busNumber(),
                                                          plugged.board->deviceAddress(), 0, "FennicDevKit")};
    tolvane::TolvaneReaderWriter& link = board.readerWriter();
    std::unique_ptr<fennicDevKit::TolvaneModule> module =
        std::make_unique<fennicDevKit::TolvaneModule>(board.outgoingQueue());
    std::unique_ptr<fennic::FennicModel> model;

    // With startLink false the link runs only when a test steps it.
    explicit FennicBoard(bool startLink = true)
    {
        board.dispatcher().setDispatchQueue(Chip::ModuleId, module->inbox());
        model = std::make_unique<fennic::FennicModel>(*module);
        if (startLink) link.start();
    }
    // The link goes first: it hands packets to the module's queue; the model before the
    // module it borrows.
    ~FennicBoard()
    {
        link.stop();
        model.reset();
    }
    FennicBoard(const FennicBoard&) = delete;
    FennicBoard& operator=(const FennicBoard&) = delete;
};

} // namespace testsupport
