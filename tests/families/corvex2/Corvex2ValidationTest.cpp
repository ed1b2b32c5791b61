// Validation of a whole configuration: every line form in walk order, the chip rules,
// the DVS interface and bio-amplifier checks.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "corvex2/Corvex2Chip.hpp"

using namespace corvex2;

namespace {
struct Result {
    bool valid;
    std::string lines;
};

Result validate(const Corvex2Configuration& config)
{
    std::ostringstream report;
    const bool valid = config.validate(report);
    return {valid, report.str()};
}

std::unique_ptr<Corvex2Configuration> configuration(std::uint32_t chips = 1)
{
    auto config = std::make_unique<Corvex2Configuration>();
    config->setNumberOfChips(chips);
    return config;
}
} // namespace

TEST(Corvex2Validation, DefaultAndEmptyConfigurationsAreValid)
{
    for (std::uint32_t chips : {0u, 1u, 4u}) {
        auto config = configuration();
        if (chips == 0) config->chips.clear();
        else config->setNumberOfChips(chips);
        const Result result = validate(*config);
        EXPECT_TRUE(result.valid) << chips;
        EXPECT_EQ(result.lines, "") << chips;
    }
}

// Each case changes one default configuration of three chips; the lines come in walk order.
TEST(Corvex2Validation, LineFormsInWalkOrder)
{
    struct Case {
        const char* what;
        void (*change)(Corvex2Configuration&);
        std::string lines;
    };
    const Case cases[] = {
        {"synapse tag 2047 and hops of 7 pass",
         [](Corvex2Configuration& c) {
             c.chips[0].cores[2].neurons[17].synapses[5].tag = 2047;
             c.chips[0].cores[2].neurons[17].destinations[1] = {{true, false, false, false}, -7, 7, 2047};
         },
         ""},
        {"synapse tag 3000",
         [](Corvex2Configuration& c) { c.chips[0].cores[2].neurons[17].synapses[5].tag = 3000; },
         "Chip 0 core 2, neuron 17, synapse 5: Tag must be in [0,2047]. Actual: 3000\n"},
        {"dendrite of two bits",
         [](Corvex2Configuration& c) { c.chips[0].cores[1].neurons[3].synapses[0].dendrite = static_cast<Dendrite>(384); },
         "Chip 0 core 1, neuron 3, synapse 0: dendrite must be in {0, 128, 256, 512, 1024}. Actual: 384\n"},
        {"destination hop, tag and four hops in one neuron",
         [](Corvex2Configuration& c) {
             auto& neuron = c.chips[1].cores[3].neurons[0];
             neuron.destinations[2].xHop = 8;
             neuron.destinations[2].tag = 2048;
             neuron.destinations[3].yHop = -8;
         },
         "Chip 1 core 3, neuron 0, destination 2: xHop must be in [-7,7]. Actual: 8\n"
         "Chip 1 core 3, neuron 0, destination 2: Tag must be in [0,2047]. Actual: 2048\n"
         "Chip 1 core 3, neuron 0, destination 3: yHop must be in [-7,7]. Actual: -8\n"},
        {"core moved to another id",
         [](Corvex2Configuration& c) { c.chips[0].cores[0]._id = 1; },
         "Chip 0 core id 1 is invalid.\n"},
        {"core id 7 still has its neurons checked",
         [](Corvex2Configuration& c) {
             c.chips[2].cores[1]._id = 7;
             c.chips[2].cores[1].neurons[255].synapses[63].tag = 4096;
         },
         "Chip 2 core id 7 is invalid.\n"
         "Chip 2 core 7, neuron 255, synapse 63: Tag must be in [0,2047]. Actual: 4096\n"},
        {"core bias", [](Corvex2Configuration& c) { c.chips[0].cores[3].parameters["SOIF_LEAK_N"].fineValue = 256; },
         "Chip 0 core 3: Parameter SOIF_LEAK_N: fineValue must be in [0,255]. Actual: 256\n"},
        {"chip bias maps in their order",
         [](Corvex2Configuration& c) {
             auto& chip = c.chips[0];
             chip.sadcGroupParameters23[0]["NCCF_HYS_P"].coarseValue = 6;
             chip.sadcGroupParameters01[1]["NCCF_HYS_P"].coarseValue = 6;
             chip.sharedParameters23["LBWR_VB_P"].coarseValue = 6;
             chip.globalParameters["R2R_BUFFER_AMPB"].coarseValue = 7;
         },
         "Chip 0 global parameters: Parameter R2R_BUFFER_AMPB: coarseValue must be in [0,5]. Actual: 7\n"
         "Chip 0 core 2/3 shared parameters: Parameter LBWR_VB_P: coarseValue must be in [0,5]. Actual: 6\n"
         "Chip 0 core 2/3 SADC group 0 parameters: Parameter NCCF_HYS_P: coarseValue must be in [0,5]. Actual: 6\n"
         "Chip 0 core 0/1 SADC group 1 parameters: Parameter NCCF_HYS_P: coarseValue must be in [0,5]. Actual: 6\n"},
        {"DVS interface",
         [](Corvex2Configuration& c) {
             auto& dvs = c.chips[0].dvsIf;
             dvs.dvsMode = static_cast<DvsMode>(1);
             dvs.poolingShift.y = 7;
             dvs.copyHop = {-2, 1};
             dvs.davisReqAckBugfixDelay_ns = 12;
             dvs.origin.x = 512;
             dvs.max.y = 600;
             dvs.pixelDestinations[4095].xHop = -9;
             dvs.filter.insert({600, 3});
         },
         "Chip 0 DVS Interface: dvsMode must be in {0, 2, 4}. Actual: 1\n"
         "Chip 0 DVS Interface: poolingShift.y must be in [0,3]. Actual: 7\n"
         "Chip 0 DVS Interface: copyHop.x must be in [-1,1]. Actual: -2\n"
         "Chip 0 DVS Interface: davisReqAckBugfixDelay_ns must be in {4, 8, 16, 32}. Actual: 12\n"
         "Chip 0 DVS Interface: origin.x must be in [0,511]. Actual: 512\n"
         "Chip 0 DVS Interface: max.y must be in [0,511]. Actual: 600\n"
         "Chip 0 DVS Interface: pixelDestinations[4095]: xHop must be in [-7,7]. Actual: -9\n"
         "Chip 0 DVS Interface: filter element (600,3).x must be in [0,511]. Actual: 600\n"},
        {"DVS filter of 65 pixels",
         [](Corvex2Configuration& c) {
             for (std::uint32_t x = 0; x < 65; ++x) c.chips[0].dvsIf.filter.insert({x, 0});
         },
         "Chip 0 DVS Interface: filter size must be in [0,64]. Actual: 65\n"},
        {"bio-amplifiers",
         [](Corvex2Configuration& c) {
             auto& bio = c.chips[2].bioamps;
             bio.channelParameters[7]["BF3VQ"].coarseValue = 8;
             bio.commonParameters["BCCB"].type = 'P';
             bio.gain = 4;
             bio.route[0].tag = 8;
             bio.route[1].yHop = 8;
         },
         "Chip 2 bioamps common parameters: Parameter BCCB: type must be N. Actual: P\n"
         "Chip 2 bioamps channel [7]: Parameter BF3VQ: coarseValue must be in [0,5]. Actual: 8\n"
         "Chip 2 Bioamps: gain must be in [0,3]. Actual: 4\n"
         "Chip 2 Bioamps route[0]: Tag must be in [0,7]. Actual: 8\n"
         "Chip 2 Bioamps route[1]: yHop must be in [-7,7]. Actual: 8\n"},
        {"both reference monitors",
         [](Corvex2Configuration& c) {
             c.chips[1].enablePg0ReferenceMonitor = true;
             c.chips[1].enablePg1ReferenceMonitor = true;
         },
         "Chip 1: only one of enablePG0ReferenceMonitor and enablePG1ReferenceMonitor can be enabled at one time.\n"},
        {"pulse extenders on two cores",
         [](Corvex2Configuration& c) {
             c.chips[0].cores[0].enablePulseExtenderMonitor1 = true;
             c.chips[0].cores[3].enablePulseExtenderMonitor2 = true;
         },
         "Chip 0: only one of enablePulseExtenderMonitor1 and enablePulseExtenderMonitor2 across all cores can be "
         "enabled at one time.\n"},
        {"both pulse extenders of one core",
         [](Corvex2Configuration& c) {
             c.chips[0].cores[1].enablePulseExtenderMonitor1 = true;
             c.chips[0].cores[1].enablePulseExtenderMonitor2 = true;
         },
         "Chip 0: only one of enablePulseExtenderMonitor1 and enablePulseExtenderMonitor2 across all cores can be "
         "enabled at one time.\n"},
        {"one pulse extender passes", [](Corvex2Configuration& c) { c.chips[2].cores[2].enablePulseExtenderMonitor2 = true; },
         ""},
        {"both rules, and chips in order",
         [](Corvex2Configuration& c) {
             c.chips[2].cores[1].neurons[0].synapses[0].tag = 2048;
             c.chips[0].enablePg0ReferenceMonitor = c.chips[0].enablePg1ReferenceMonitor = true;
             c.chips[0].cores[0].enablePulseExtenderMonitor1 = c.chips[0].cores[2].enablePulseExtenderMonitor1 = true;
         },
         "Chip 0: only one of enablePG0ReferenceMonitor and enablePG1ReferenceMonitor can be enabled at one time.\n"
         "Chip 0: only one of enablePulseExtenderMonitor1 and enablePulseExtenderMonitor2 across all cores can be "
         "enabled at one time.\n"
         "Chip 2 core 1, neuron 0, synapse 0: Tag must be in [0,2047]. Actual: 2048\n"},
    };
    for (const Case& c : cases) {
        auto config = configuration(3);
        c.change(*config);
        const Result result = validate(*config);
        EXPECT_EQ(result.lines, c.lines) << c.what;
        EXPECT_EQ(result.valid, c.lines.empty()) << c.what;
    }
}

TEST(Corvex2Validation, DestinationTagWidthComesFromItsOwner)
{
    Corvex2Destination destination;
    destination.tag = 2048;
    const NameFunction name = [] { return std::string("n"); };
    std::ostringstream eleven, three;
    EXPECT_FALSE(destination.validate(name, eleven, 11));
    EXPECT_EQ(eleven.str(), "n: Tag must be in [0,2047]. Actual: 2048\n");
    destination.tag = 8;
    EXPECT_FALSE(destination.validate(name, three, 3));
    EXPECT_EQ(three.str(), "n: Tag must be in [0,7]. Actual: 8\n");
    destination.tag = 7;
    std::ostringstream none;
    EXPECT_TRUE(destination.validate(name, none, 3));
    EXPECT_EQ(none.str(), "");
}

TEST(Corvex2Validation, DelayBitsFollowTheLastAcceptedDelay)
{
    Corvex2DvsInterface dvs;
    const NameFunction chip0 = [] { return std::string("Chip 0"); };
    std::ostringstream report;
    for (auto [delay, bits] : {std::pair{32u, 0xC000u}, std::pair{8u, 0x4000u}, std::pair{16u, 0x8000u}}) {
        dvs.davisReqAckBugfixDelay_ns = delay;
        EXPECT_TRUE(dvs.validate(chip0, report));
        EXPECT_EQ(dvs.getAercRegisterContent(AercRegister::Reg0), bits);
    }
    dvs.davisReqAckBugfixDelay_ns = 12;
    EXPECT_FALSE(dvs.validate(chip0, report));
    EXPECT_EQ(dvs.getAercRegisterContent(AercRegister::Reg0), 0x8000u);
    // A copy carries the bits along.
    const Corvex2DvsInterface copy = dvs;
    EXPECT_EQ(copy.getAercRegisterContent(AercRegister::Reg0), 0x8000u);
}
