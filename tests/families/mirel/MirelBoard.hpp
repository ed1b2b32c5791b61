#pragma once
// A mirel dev kit's stack on an emulated 0x5BC1 FX3 board, put together as the kit does:
// the emulated chip at module 2, the FX3 board and its link opened at its place, the
// chip module (owned by the kit, both packet formats of module 2 routed to its queue)
// and the model that borrows it.
#include <memory>

#include "EmulatedFx3.hpp"
#include "boards/common/Fx3LinkBoard.hpp"
#include "emulation/Fx3Board.hpp"
#include "mirel/MirelModel.hpp"
#include "mirel/TolvaneModule.hpp"
#include "mirel/emulation/Chip.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

namespace testsupport {

struct MirelBoard {
    using Chip = mirel::emulated::Chip;
    PluggedFx3 plugged{"MIREL-EMU", 0x7E, Chip::ProductId};
    std::shared_ptr<Chip> chip = emulation::installChipModule<Chip>(emulation::gpifOf(plugged.board));
    boards::common::Fx3LinkBoard board{device::DeviceInfo(plugged.board->serialNumber(), plugged.board->busNumber(),
                                                          plugged.board->deviceAddress(), 0, "MirelDevKit")};
    tolvane::TolvaneReaderWriter& link = board.readerWriter();
    std::unique_ptr<mirelDevKit::TolvaneModule> module =
        std::make_unique<mirelDevKit::TolvaneModule>(board.outgoingQueue());
    std::unique_ptr<mirel::MirelModel> model;

    // With startLink false the link runs only when a test steps it.
    explicit MirelBoard(bool startLink = true)
    {
        board.dispatcher().setDispatchQueue(Chip::ModuleId, module->inbox());
        model = std::make_unique<mirel::MirelModel>(*module);
        if (startLink) link.start();
    }
    // The link goes first: it hands packets to the module's queue; the model before the
    // module it borrows.
    ~MirelBoard()
    {
        link.stop();
        model.reset();
    }
    MirelBoard(const MirelBoard&) = delete;
    MirelBoard& operator=(const MirelBoard&) = delete;
};

} // namespace testsupport
