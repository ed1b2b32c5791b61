// The FX3 tree device's vendor requests against an emulated FX3 board: what goes on
// the wire, what the board's flash and FPGA end up with, and every failure's text.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedFx3.hpp"
#include "fxtree/FxTreeDevice.hpp"

using emulation::Fault;
using emulation::TransferKind;
using testsupport::PluggedFx3;

namespace {

std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed = 0)
{
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xFF);
    return bytes;
}

// "40 B1 0001 0000 8 : 01 08 00 00 10 00 00 00": request type, request, value, index,
// length, and the data of announcements and commands.
std::string describe(const emulation::TransferRecord& record)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02X %02X %04X %04X %zu", record.setup.requestType, record.setup.request,
                  record.setup.value, record.setup.index, record.length);
    std::string out = text;
    if (record.setup.requestType == 0x40 && record.setup.value == 1 && !record.head.empty()) {
        out += " :";
        for (const auto byte : record.head) {
            std::snprintf(text, sizeof text, " %02X", byte);
            out += text;
        }
    }
    return out;
}

std::vector<std::string> sent(emulation::Fx3Board& board)
{
    std::vector<std::string> out;
    for (const auto& record : board.takeTransferRecord()) out.push_back(describe(record));
    return out;
}

TEST(FxTreeDevice, RequestsGoOutAsTheFirmwareExpectsThem)
{
    struct Case {
        const char* name;
        std::function<void(fxtree::FxTreeDevice&)> run;
        std::vector<std::string> wire;
        std::string printed;
    };
    const Case cases[] = {
        {"chip-set id", [](auto& fx3) { EXPECT_EQ(fx3.getDaughterBoardChipSetId(), 0x7E); }, {"C0 A0 0001 0000 1"}, ""},
        {"status", [](auto& fx3) { EXPECT_EQ(fx3.requestFx3Status(), 0); }, {"C0 A5 0001 0000 1"}, ""},
        {"read of 2049 bytes",
         [](auto& fx3) { EXPECT_EQ(fx3.readSpiFlash(2049, 0x10).size(), 2049u); },
         {"40 B2 0001 0000 8 : 01 08 00 00 10 00 00 00", "C0 B2 0000 0000 2048", "C0 B2 0000 0000 1"},
         "\rReading from flash: 0%\rReading from flash: 99%\rReading from flash: 100%\n"},
        {"empty write", [](auto& fx3) { fx3.writeSpiFlash({}, 0x400100); },
         {"40 B1 0001 0000 8 : 00 00 00 00 00 01 40 00"}, "\rWriting to flash: 100%\n"},
        {"write of 4097 bytes", [](auto& fx3) { fx3.writeSpiFlash(pattern(4097), 0x3FFFFB); },
         {"40 B1 0001 0000 8 : 01 10 00 00 FB FF 3F 00", "40 B1 0000 0000 2048", "40 B1 0000 0000 2048",
          "40 B1 0000 0000 1"},
         "\rWriting to flash: 0%\rWriting to flash: 49%\rWriting to flash: 99%\rWriting to flash: 100%\n"},
        {"erase of sector 64", [](auto& fx3) { fx3.eraseSpiFlash(64); }, {"40 B0 0001 0040 0"}, ""},
        {"FPGA program of 5000 bytes", [](auto& fx3) { fx3.programFpgaPc(pattern(5000)); },
         {"40 C0 0001 0000 8 : 88 13 00 00 88 13 00 00", "40 C0 0000 0000 2048", "40 C0 0000 0000 2048",
          "40 C0 0000 0000 904"},
         ""},
        {"FPGA from flash with 0 and 0", [](auto& fx3) { fx3.configFpgaFromFlash(0, 0); },
         {"40 C1 0001 0000 8 : 00 00 00 00 05 00 00 00", "C0 C2 0001 0000 8"}, ""},
        {"FPGA reset", [](auto& fx3) { fx3.resetFpgaFromPc(); }, {"40 C3 0001 0000 0"}, ""},
    };
    PluggedFx3 plugged("EMU-1", 0x7E);
    auto fx3 = plugged.openFx3();
    plugged.board->recordTransfers(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        c.run(*fx3);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(sent(*plugged.board), c.wire);
    }
    EXPECT_EQ(plugged.board->requests().refused, 0u) << plugged.board->requests().lastRefusal;
}

TEST(FxTreeDevice, FlashHoldsWhatWasWrittenAcrossChunksAndSectors)
{
    PluggedFx3 plugged;
    auto fx3 = plugged.openFx3();
    const auto image = pattern(70001, 3);
    const int address = 0x10000 - 100; // starts in sector 0, ends in sector 2
    testing::internal::CaptureStdout();
    fx3->writeSpiFlash(image, address);
    EXPECT_EQ(fx3->readSpiFlash(static_cast<int>(image.size()), address), image);
    EXPECT_EQ(fx3->readSpiFlash(4, address - 4), std::vector<std::uint8_t>(4, 0xFF));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(plugged.board->flash().read(static_cast<std::uint32_t>(address), image.size()), image);
}

TEST(FxTreeDevice, StatusReadsBusyForSomePollsAfterEachEraseWriteAndProgram)
{
    PluggedFx3 plugged;
    plugged.board->setBusyPolls(2);
    auto fx3 = plugged.openFx3();
    const std::vector<std::function<void()>> operations = {
        [&] { fx3->eraseSpiFlash(3); },
        [&] { fx3->writeSpiFlash(pattern(10), 0x30000); },
        [&] { fx3->programFpgaPc(pattern(3000)); },
    };
    testing::internal::CaptureStdout();
    for (const auto& operation : operations) {
        EXPECT_EQ(fx3->requestFx3Status(), 0);
        operation();
        EXPECT_EQ(fx3->requestFx3Status(), 1);
        EXPECT_EQ(fx3->requestFx3Status(), 1);
        EXPECT_EQ(fx3->requestFx3Status(), 0);
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(plugged.board->flash().eraseLog(), std::vector<unsigned>{3});
    EXPECT_EQ(plugged.board->requests().requestsWhileBusy, 0u);
}

TEST(FxTreeDevice, TheFpgaReceivesTheWholeBitstreamAndTheWordsOfALoadFromFlash)
{
    PluggedFx3 plugged;
    auto fx3 = plugged.openFx3();
    const auto bitstream = pattern(2048 * 3 + 17, 9);
    fx3->programFpgaPc(bitstream);
    fx3->configFpgaFromFlash(0x400100, 7);
    fx3->resetFpgaFromPc();
    const auto fpga = plugged.board->fpga();
    EXPECT_EQ(fpga.programsCompleted, 1u);
    EXPECT_EQ(fpga.lastBitstream, bitstream);
    EXPECT_EQ(fpga.loadsFromFlash, 1u);
    EXPECT_EQ(fpga.lastFlashLoadWords, (std::array<std::uint32_t, 2>{0x400100, 12}));
    EXPECT_EQ(fpga.resets, 1u);
}

// Each request fails with its own text, whether the board stalls it, moves fewer
// bytes than asked or stays silent, and nothing is sent after the failure.
TEST(FxTreeDevice, EachFailingRequestThrowsItsTextAndSendsNothingMore)
{
    struct Case {
        std::function<void(fxtree::FxTreeDevice&)> run;
        std::uint8_t request;
        int value;
        unsigned skip;
        const char* text;
    };
    const auto write = [](auto& fx3) { fx3.writeSpiFlash(pattern(5000), 0); };
    const auto read = [](auto& fx3) { fx3.readSpiFlash(5000, 0); };
    const auto program = [](auto& fx3) { fx3.programFpgaPc(pattern(5000)); };
    const Case cases[] = {
        {write, 0xB1, 1, 0, "Program Flash failed 1 : impossibile to send write control transfer"},
        {write, 0xB1, 0, 1, "Program Flash failed 2: impossibile to send write control transfer"},
        {read, 0xB2, 1, 0, "Read Flash failed: impossibile to send write control transfer"},
        {read, 0xB2, 0, 2, "Program Flash failed: impossibile to send read control transfer"},
        {[](auto& fx3) { fx3.eraseSpiFlash(1); }, 0xB0, -1, 0,
         "Erase Flash failed: impossible to send write control transfer"},
        {program, 0xC0, 1, 0, "FPGA PROGRAM: impossible to send write control transfer"},
        {program, 0xC0, 0, 2, "Program FPGA failed: impossible to send write control transfer"},
        {[](auto& fx3) { fx3.configFpgaFromFlash(1, 2); }, 0xC1, -1, 0,
         "FPGA FLASH: impossible to send write control transfer"},
        {[](auto& fx3) { fx3.resetFpgaFromPc(); }, 0xC3, -1, 0,
         "Reset FPGA failed: impossible to send write control transfer"},
        {[](auto& fx3) { fx3.getDaughterBoardChipSetId(); }, 0xA0, -1, 0,
         "Get daughter board chip set ID failed: impossible to send read control transfer"},
        {[](auto& fx3) { fx3.requestFx3Status(); }, 0xA5, -1, 0,
         "Get fx3 status failed: impossible to send read control transfer"},
    };
    PluggedFx3 plugged;
    auto fx3 = plugged.openFx3();
    fx3->setTimeout(std::chrono::milliseconds(20));
    plugged.board->recordTransfers(true);
    for (const auto& c : cases) {
        for (const auto fault : {Fault::failure, Fault::shortTransfer, Fault::silence}) {
            // Erase and reset carry no data: they cannot come up short.
            if (fault == Fault::shortTransfer && (c.request == 0xB0 || c.request == 0xC3)) continue;
            SCOPED_TRACE(std::string(c.text) + " / fault " + std::to_string(static_cast<int>(fault)));
            plugged.board->clearFaults();
            plugged.board->setFault({TransferKind::control, c.request, c.value, fault, c.skip, 1});
            testing::internal::CaptureStdout();
            try {
                c.run(*fx3);
                ADD_FAILURE() << "no failure";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), c.text);
            }
            EXPECT_EQ(testing::internal::GetCapturedStdout().find("100%"), std::string::npos)
                << "a failed transfer reported as done";
            const auto record = plugged.board->takeTransferRecord();
            ASSERT_FALSE(record.empty());
            EXPECT_EQ(record.back().setup.request, c.request) << "sent after the failure";
            // The announcement, the chunks let through and the failed request; nothing after it.
            EXPECT_EQ(record.size(), c.skip + (c.value == 0 ? 2u : 1u));
        }
    }
}

TEST(FxTreeDevice, ArgumentsThatWouldWrapAreRefusedBeforeAnythingIsSent)
{
    PluggedFx3 plugged;
    auto fx3 = plugged.openFx3();
    plugged.board->recordTransfers(true);
    EXPECT_THROW(fx3->eraseSpiFlash(-1), std::invalid_argument);
    EXPECT_THROW(fx3->eraseSpiFlash(65536), std::invalid_argument);
    EXPECT_THROW(fx3->readSpiFlash(-1, 0), std::invalid_argument);
    EXPECT_THROW(fx3->readSpiFlash(16, -16), std::invalid_argument);
    EXPECT_THROW(fx3->writeSpiFlash(pattern(4), -4), std::invalid_argument);
    EXPECT_THROW(fx3->readGpif(-1024), std::invalid_argument);
    EXPECT_THROW(fx3->setTimeout(std::chrono::milliseconds(0)), std::invalid_argument);
    EXPECT_TRUE(plugged.board->takeTransferRecord().empty());
    EXPECT_TRUE(plugged.board->flash().eraseLog().empty());
}

// A request to a silent board ends at its time-out; a cancellation or an unplug ends
// it at once; a board that left the bus cannot be opened again.
TEST(FxTreeDevice, ASilentBoardNeverHoldsARequestBeyondItsTimeOut)
{
    {
        PluggedFx3 plugged;
        plugged.board->setFault({TransferKind::control, 0xA5, -1, Fault::silence});
        auto fx3 = plugged.openFx3();
        fx3->setTimeout(std::chrono::milliseconds(30));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_THROW(fx3->requestFx3Status(), std::runtime_error);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    }
    for (const bool unplug : {false, true}) {
        PluggedFx3 plugged;
        plugged.board->setFault({TransferKind::control, 0xA5, -1, Fault::silence});
        auto fx3 = plugged.openFx3();
        fx3->setTimeout(std::chrono::hours(1));
        std::string failure;
        std::thread caller([&] {
            try {
                fx3->requestFx3Status();
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
        });
        ASSERT_TRUE(testsupport::eventually([&] { return plugged.board->transfersInFlight() == 1; }));
        if (unplug) emulation::EmulatedBus::instance().unplug(*plugged.board);
        else fx3->cancelTransfers();
        caller.join();
        EXPECT_EQ(failure, "Get fx3 status failed: impossible to send read control transfer");
        if (unplug) {
            try {
                plugged.openFx3();
                ADD_FAILURE() << "an unplugged board opened";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Device not found");
            }
        }
    }
}

TEST(FxTreeDevice, GpifWritesReportSuccessOnlyForTheWholeBuffer)
{
    PluggedFx3 plugged;
    auto fx3 = plugged.openFx3();
    auto blocks = fx3->readGpif(8192); // brings the board's credit
    ASSERT_EQ(blocks.size(), 8192u);
    EXPECT_EQ(blocks[0] | blocks[1] << 8, emulation::GpifLink::DefaultCreditWords);

    std::vector<std::uint8_t> packet(1024, 0);
    packet[0] = 0x03; // a 4-byte packet for module 2
    packet[1] = 0x02;
    plugged.board->recordTransfers(true);
    EXPECT_FALSE(fx3->writeGpif({}));
    EXPECT_TRUE(plugged.board->takeTransferRecord().empty());
    EXPECT_TRUE(fx3->writeGpif(packet));
    plugged.board->setFault({TransferKind::bulk, 0x01, -1, Fault::shortTransfer, 0, 1});
    EXPECT_FALSE(fx3->writeGpif(packet));
    plugged.board->setFault({TransferKind::bulk, 0x01, -1, Fault::failure, 0, 1});
    EXPECT_FALSE(fx3->writeGpif(packet));
    const auto record = plugged.board->takeTransferRecord();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0].endpoint, 0x01);
    EXPECT_EQ(record[0].length, 1024u);
    EXPECT_EQ(plugged.board->gpif().statistics().packetsFromHost, 1u);
}

TEST(FxTreeDevice, AGpifReadThatFailsLeavesZerosAndReportsIt)
{
    PluggedFx3 plugged;
    auto fx3 = plugged.openFx3();
    plugged.board->setFault({TransferKind::bulk, 0x81, -1, Fault::failure, 0, 1});
    std::vector<std::uint8_t> buffer(2048, 0xAA);
    EXPECT_EQ(fx3->readGpifInto(buffer, std::chrono::milliseconds(2000)), usb::TransferFailed);
    plugged.board->setFault({TransferKind::bulk, 0x81, -1, Fault::failure, 0, 1});
    EXPECT_EQ(fx3->readGpif(2048), std::vector<std::uint8_t>(2048, 0));
}

} // namespace
