#pragma once
// The calls of a board's modules that write registers or actions, by name, and the two
// checks every board makes of them: on an unplugged board each raises the error of a
// write the link lost, naming the call; while the board's link is stopped each returns
// at once, and its packets go out once the link runs again.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EmulatedFx3.hpp"
#include "boards/common/Fx3LinkBoard.hpp"

namespace testsupport {

template <class Target>
struct NamedWrite {
    const char* name; // the C++ call, as its error names it
    std::function<void(Target&)> call;
    std::uint64_t packets = 1;
};

// Every register and action call of a CNN chip module (chip::cnn::CnnLinkModule): one
// packet each.
template <class Module>
std::vector<NamedWrite<Module>> cnnModuleWrites()
{
    return {
        {"writeConfig", [](Module& m) { m.writeConfig(7, 8); }},
        {"powerOn", [](Module& m) { m.powerOn(); }},
        {"setAverageClkRate", [](Module& m) { m.setAverageClkRate(1'000'000); }},
        {"setAverageClk", [](Module& m) { m.setAverageClk(true); }},
        {"pulseAverageClk", [](Module& m) { m.pulseAverageClk(); }},
        {"setBiasClkRate", [](Module& m) { m.setBiasClkRate(1'000'000); }},
        {"setBiasClk", [](Module& m) { m.setBiasClk(true); }},
        {"pulseBiasClk", [](Module& m) { m.pulseBiasClk(); }},
        {"setInOutInterfaceClkRate", [](Module& m) { m.setInOutInterfaceClkRate(1'000'000); }},
        {"setInOutInterfaceClk", [](Module& m) { m.setInOutInterfaceClk(true); }},
        {"pulseInOutInterfaceClk", [](Module& m) { m.pulseInOutInterfaceClk(); }},
        {"setTimestamperTimeUnit", [](Module& m) { m.setTimestamperTimeUnit(1e-6); }},
        {"setTimestamperEnable", [](Module& m) { m.setTimestamperEnable(true); }},
        {"resetAll", [](Module& m) { m.resetAll(); }},
        {"resetRegisters", [](Module& m) { m.resetRegisters(); }},
        {"resetLogic", [](Module& m) { m.resetLogic(); }},
        {"disableDvs", [](Module& m) { m.disableDvs(); }},
        {"enableDvs", [](Module& m) { m.enableDvs(); }},
    };
}

// Every register and action call of the chip module of the design several families
// share (chip::mireldesign::ChipModule): one packet each.
template <class Module>
std::vector<NamedWrite<Module>> designModuleWrites()
{
    return {
        {"writeConfig", [](Module& m) { m.writeConfig(7, 8); }},
        {"assertReset", [](Module& m) { m.assertReset(); }},
        {"deassertReset", [](Module& m) { m.deassertReset(); }},
        {"resetRegisters", [](Module& m) { m.resetRegisters(); }},
        {"pulseReadoutClk", [](Module& m) { m.pulseReadoutClk(); }},
    };
}

// The register calls of the dev kits' cluster and ATIS monitor modules: one packet each.
template <class Kit>
std::vector<NamedWrite<Kit>> monitorModuleWrites()
{
    return {
        {"start", [](Kit& k) { k.getCluster().start(1, 2, 3, 4, 5, 6); }},
        {"sendConfig", [](Kit& k) { k.getCluster().sendConfig(7, 8); }},
        {"sendConfig", [](Kit& k) { k.getAtisModule().sendConfig(7, 8); }},
    };
}

// On a board already unplugged: each call raises std::runtime_error "The <name> call to
// module <id> did not reach the board: ...".
template <class Target>
void expectEachUndelivered(Target& target, const std::vector<NamedWrite<Target>>& writes)
{
    for (const auto& write : writes) {
        try {
            write.call(target);
            ADD_FAILURE() << write.name << " returned as if its write reached the unplugged board";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.find(std::string("The ") + write.name + " call to module "), 0u) << text;
            EXPECT_NE(text.find(" did not reach the board: "), std::string::npos) << text;
        }
    }
}

// With the board's link stopped (or not started yet), each call returns, its packets
// waiting in the outgoing queue behind what waits there already; started, the link
// sends every one of them.
template <class Target>
void expectEachWaitsForTheLink(boards::common::Fx3LinkBoard& board, Target& target,
                               const std::vector<NamedWrite<Target>>& writes)
{
    board.stopReaderWriter();
    std::uint64_t queued = board.outgoingQueue().size();
    const auto sent = board.getLinkStatistics().packetsSent;
    for (const auto& write : writes) {
        EXPECT_NO_THROW(write.call(target)) << write.name;
        queued += write.packets;
    }
    EXPECT_EQ(board.outgoingQueue().size(), queued);
    board.startReaderWriter();
    EXPECT_TRUE(eventually([&] { return board.getLinkStatistics().packetsSent >= sent + queued; }))
        << board.getLinkStatistics().packetsSent - sent << " of " << queued << " packets sent";
    EXPECT_TRUE(board.outgoingQueue().empty());
    EXPECT_EQ(board.getLinkStatistics().packetsLost, 0u);
}

} // namespace testsupport
