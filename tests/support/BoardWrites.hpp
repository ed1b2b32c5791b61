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
    const char* name; // the row as its callers know it, as its error names it
    std::function<void(Target&)> call;
    std::uint64_t packets = 1;
};

// Every register and action call of a CNN chip module (chip::cnn::CnnLinkModule): one
// packet each.
template <class Module>
std::vector<NamedWrite<Module>> cnnModuleWrites()
{
    return {
        {"write_config", [](Module& m) { m.writeConfig(7, 8); }},
        {"power_on", [](Module& m) { m.powerOn(); }},
        {"set_average_clk_rate", [](Module& m) { m.setAverageClkRate(1'000'000); }},
        {"set_average_clk", [](Module& m) { m.setAverageClk(true); }},
        {"pulse_average_clk", [](Module& m) { m.pulseAverageClk(); }},
        {"set_bias_clk_rate", [](Module& m) { m.setBiasClkRate(1'000'000); }},
        {"set_bias_clk", [](Module& m) { m.setBiasClk(true); }},
        {"pulse_bias_clk", [](Module& m) { m.pulseBiasClk(); }},
        {"set_in_out_interface_clk_rate", [](Module& m) { m.setInOutInterfaceClkRate(1'000'000); }},
        {"set_in_out_interface_clk", [](Module& m) { m.setInOutInterfaceClk(true); }},
        {"pulse_in_out_interface_clk", [](Module& m) { m.pulseInOutInterfaceClk(); }},
        {"set_timestamper_time_unit", [](Module& m) { m.setTimestamperTimeUnit(1e-6); }},
        {"set_timestamper_enable", [](Module& m) { m.setTimestamperEnable(true); }},
        {"reset_all", [](Module& m) { m.resetAll(); }},
        {"reset_registers", [](Module& m) { m.resetRegisters(); }},
        {"reset_logic", [](Module& m) { m.resetLogic(); }},
        {"disable_dvs", [](Module& m) { m.disableDvs(); }},
        {"enable_dvs", [](Module& m) { m.enableDvs(); }},
    };
}

// Every register and action call of the chip module of the design several families
// share (chip::mireldesign::ChipModule): one packet each.
template <class Module>
std::vector<NamedWrite<Module>> designModuleWrites()
{
    return {
        {"write_config", [](Module& m) { m.writeConfig(7, 8); }},
        {"assert_reset", [](Module& m) { m.assertReset(); }},
        {"deassert_reset", [](Module& m) { m.deassertReset(); }},
        {"reset_registers", [](Module& m) { m.resetRegisters(); }},
        {"pulse_readout_clk", [](Module& m) { m.pulseReadoutClk(); }},
    };
}

// The register calls of the dev kits' cluster and ATIS monitor modules: one packet each.
template <class Kit>
std::vector<NamedWrite<Kit>> monitorModuleWrites()
{
    return {
        {"start", [](Kit& k) { k.getCluster().start(1, 2, 3, 4, 5, 6); }},
        {"send_config", [](Kit& k) { k.getCluster().sendConfig(7, 8); }},
        {"send_config", [](Kit& k) { k.getAtisModule().sendConfig(7, 8); }},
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
