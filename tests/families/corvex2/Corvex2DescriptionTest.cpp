// Description texts of the records, and the AER registers of the DVS interface and
// the bio-amplifiers.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>

#include "corvex2/Corvex2Chip.hpp"

using namespace corvex2;

// The whole text is compared, so a line that is renamed, added or moved fails here. Every line
// ends in a newline, the last one included.
TEST(Corvex2Description, Synapse)
{
    Corvex2Synapse synapse;
    EXPECT_EQ(synapse.toString(), "dendrite = None\nstp = false\nweight = 0000b\npreciseDelay = false\n"
                                  "mismatchedDelay = false\ntag = 0\n");
    synapse.dendrite = Dendrite::gaba;
    // Index 0 of the weight is the rightmost digit: {true, true, false, false} sets bits 0 and 1
    // and prints 0011b.
    synapse.weight = {true, true, false, false};
    synapse.stp = true;
    synapse.tag = 2047;
    EXPECT_EQ(synapse.toString(), "dendrite = GABA\nstp = true\nweight = 0011b\npreciseDelay = false\n"
                                  "mismatchedDelay = false\ntag = 2047\n");
    // A dendrite value forced in by a cast still gets a text, None, and does not throw. The 16
    // characters compared are the first line with its newline.
    synapse.dendrite = static_cast<Dendrite>(384);
    EXPECT_EQ(synapse.toString().substr(0, 16), "dendrite = None\n");
}

// The cores print from 3 down to 0 with a dash for a core that is off, so cores 0 and 3 give 3--0.
// A hop carries its sign even when it is zero; the tag has none.
TEST(Corvex2Description, Destination)
{
    struct Case {
        Corvex2Destination destination;
        const char* text;
    };
    const Case cases[] = {
        {{}, "{----(+0,+0)0}"},
        {{{true, false, false, true}, -3, 2, 5}, "{3--0(-3,+2)5}"},
        {{{true, true, true, true}, 7, -7, 2047}, "{3210(+7,-7)2047}"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.destination.toString(), c.text);
    std::ostringstream stream;
    // The caller turns showpos on, yet the tag 3 and the 5 written afterwards have no plus.
    // toStream thus needs the flag for the hops only and leaves it off, and it returns the stream
    // so that writing can go on.
    stream << std::showpos;
    Corvex2Destination{{true, false, false, false}, 1, 0, 3}.toStream(stream) << 5;
    EXPECT_EQ(stream.str(), "{---0(+1,+0)3}5");
}

TEST(Corvex2Description, NeuronListsDestinationsAndLatches)
{
    Corvex2Neuron neuron;
    neuron.latchHoActive = true;
    const std::string text = neuron.toString();
    EXPECT_EQ(text, "destinations = [{----(+0,+0)0}{----(+0,+0)0}{----(+0,+0)0}{----(+0,+0)0}]\n"
                    "SO_DC = false\nSO_ADAPTATION = false\nSOIF_KILL = false\nCOHO_CA_MEM = false\n"
                    "HO_ENABLE = false\nHO_SO_DE = false\nDEAM_AMPA = false\nDENM_NMDA = false\n"
                    "DE_CONDUCTANCE = false\nDEAM_ALPHA = false\nDENM_ALPHA = false\nDE_MUX = false\n"
                    "SOIF_TYPE = false\nHO_ACTIVE = true\n");
}

TEST(Corvex2Description, CoreAndItsSadcEnables)
{
    Corvex2Core core;
    // init gives the core its number and fills its biases. Core 2 takes them from PG1, which the
    // SOIF_GAIN_N line below shows.
    core.init(2);
    core.monitoredNeuron = 65;
    core.sadcEnables.SoifRefectory = false;
    core.enablePulseExtenderMonitor2 = true;
    const std::string text = core.toString();
    EXPECT_EQ(text.rfind("Core 2:\nneuronMonitoringOn = false\nmonitoredNeuron = 65\n", 0), 0u) << text;
    EXPECT_NE(text.find("SOIF_GAIN_N PG1 branch 3: (0,0,N)\n"), std::string::npos);
    EXPECT_NE(text.find("SOIF_MEM = true\nSOIF_REFRACTORY = false\nSOAD_DPI = true\n"), std::string::npos);
    const std::string end = "SOHO_DEGAIN = true\nenableSYAW_STDBUF_AN = false\nenablePulseExtenderMonitor1 = false\n"
                            "enablePulseExtenderMonitor2 = true\n";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    std::size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    // These 72 lines are 3 at the head, 52 biases, 14 sADC enables and 3 closing flags. A change
    // to the core's bias table changes the 52.
    EXPECT_EQ(lines, 3 + 52 + 14 + 3);
}

TEST(Corvex2Description, ChipShowsItsMapsInOrderAndFlagsAsDigits)
{
    auto chip = std::make_unique<Corvex2Chip>();
    chip->paramGen0Powerdown = true;
    const std::string text = chip->toString();
    const std::string end = "NCCF_EXTIN_VI_Group0_PG1 = true\nNCCF_CAL_REFBIAS_V_Group1_PG1 = true\n"
                            "NCCF_CAL_REFBIAS_V_Group2_PG1 = true\nNCCF_EXTIN_VI_Group2_PG1 = true\n"
                            "NCCF_EXTIN_VI_Group0_PG0 = true\nNCCF_CAL_REFBIAS_V_Group1_PG0 = true\n"
                            "NCCF_CAL_REFBIAS_V_Group2_PG0 = true\nNCCF_EXTIN_VI_Group2_PG0 = true\n"
                            "enablePG0ReferenceMonitor = 0\nenablePG1ReferenceMonitor = 0\n"
                            "paramGen0Powerdown = 1\nparamGen1Powerdown = 0\n";
    // Without this stop a shorter text would wrap the unsigned difference below, and substr would
    // throw instead of showing a readable mismatch.
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    // The map blocks in order: global, 0/1, 2/3, then the groups of 0/1 before those of 2/3.
    const auto first = [&](const std::string& line) { return text.find(line); };
    const std::size_t global = first("R2R_BUFFER_AMPB PG0 branch 125: (0,0,P)\n");
    const std::size_t shared01 = first("Core 0/1 PG_BUF_N PG0 branch 0: (0,0,N)\n");
    const std::size_t shared23 = first("Core 2/3 PG_BUF_N PG1 branch 0: (0,0,N)\n");
    const std::size_t group01 = first("Core 0/1 Group 2 NCCF_PWLK_P PG0 branch 107: (0,0,P)\n");
    const std::size_t group23 = first("Core 2/3 Group 0 NCCF_PWLK_P PG1 branch 109: (0,0,P)\n");
    // npos is the largest size_t, so a missing last line would still pass the order checks below.
    // Every position has to be a real one first.
    for (std::size_t at : {global, shared01, shared23, group01, group23}) EXPECT_NE(at, std::string::npos);
    EXPECT_LT(global, shared01);
    EXPECT_LT(shared01, shared23);
    EXPECT_LT(shared23, group01);
    EXPECT_LT(group01, group23);
    EXPECT_EQ(text.find("Core 0:"), std::string::npos); // cores are not described
}

TEST(Corvex2Description, DvsInterfaceAndItsRegisters)
{
    Corvex2DvsInterface dvs;
    EXPECT_EQ(dvs.getAercRegisterContent(AercRegister::Reg0), 0u);
    EXPECT_EQ(dvs.toString(), "dropEvents = false\ndvsMode = Ocel128\noffEvents = false\nonEvents = false\n"
                              "poolingShift = (0,0)\ncopyEvents = false\ncopyHop = (+0,+0)\n"
                              "davisReqAckBugfixDelay = 4ns\norigin = (0,0)\nmax = (0,0)\n");
    // Each hop takes two bits of register 0, x in bits 10 and 11 and y in bits 12 and 13, and -1
    // sets both. So (-1,+1) is 0x400 + 0x800 + 0x1000 = 0x1C00, and (0,-1) is 0x1000 + 0x2000 =
    // 0x3000.
    dvs.copyHop = {-1, 1};
    EXPECT_EQ(dvs.getAercRegisterContent(AercRegister::Reg0), 0x1C00u);
    EXPECT_NE(dvs.toString().find("copyHop = (-1,+1)\n"), std::string::npos);
    dvs.copyHop = {0, -1};
    EXPECT_EQ(dvs.getAercRegisterContent(AercRegister::Reg0), 0x3000u);

    struct Case {
        const char* what;
        void (*set)(Corvex2DvsInterface&);
        std::uint32_t reg0;
    };
    // One field is set per case on a fresh interface, so the expected word holds that field alone
    // and a bit that strays into a neighbour is seen. The mode sits in bits 1 and 2: Davis240c
    // gives 2, Davis346 gives 4. Pooling (3,2) gives 96 + 256 = 352.
    const Case cases[] = {
        {"on events", [](Corvex2DvsInterface& d) { d.onEvents = true; }, 1u << 3},
        {"off events", [](Corvex2DvsInterface& d) { d.offEvents = true; }, 1u << 4},
        {"drop", [](Corvex2DvsInterface& d) { d.dropEvents = true; }, 1u},
        {"Davis346", [](Corvex2DvsInterface& d) { d.dvsMode = DvsMode::Davis346; }, 4u},
        {"Davis240c", [](Corvex2DvsInterface& d) { d.dvsMode = DvsMode::Davis240c; }, 2u},
        {"pooling", [](Corvex2DvsInterface& d) { d.poolingShift = {3, 2}; }, 3u << 5 | 2u << 7},
        {"copy", [](Corvex2DvsInterface& d) { d.copyEvents = true; }, 1u << 9},
    };
    for (const Case& c : cases) {
        Corvex2DvsInterface one;
        c.set(one);
        EXPECT_EQ(one.getAercRegisterContent(AercRegister::Reg0), c.reg0) << c.what;
    }
    Corvex2DvsInterface mode;
    mode.dvsMode = DvsMode::Davis346;
    EXPECT_NE(mode.toString().find("dvsMode = Davis346\n"), std::string::npos);
    mode.dvsMode = static_cast<DvsMode>(3);
    EXPECT_NE(mode.toString().find("dvsMode = unknown\n"), std::string::npos);

    // Register 1 the origin, register 2 the max pixel, x in bits 0-8 and y in 9-17.
    Corvex2DvsInterface window;
    window.origin = {5, 7};
    window.max = {511, 300};
    EXPECT_EQ(window.getAercRegisterContent(AercRegister::Reg1), 5u | 7u << 9);
    EXPECT_EQ(window.getAercRegisterContent(AercRegister::Reg2), 511u | 300u << 9);
    try {
        window.getAercRegisterContent(AercRegister::Reg3);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Bad reg argument (3) to getAercRegisterContent");
    }
}

// The set orders pixels as if by the key x + 512 * y: (5,0) gives 5 and (3,1) gives 515, so the
// pixel inserted second comes first. The model fills the filter rows in this order.
TEST(Corvex2Description, FilterOrdersPixelsByRow)
{
    Corvex2DvsInterface dvs;
    dvs.filter.insert({3, 1});
    dvs.filter.insert({5, 0});
    ASSERT_EQ(dvs.filter.size(), 2u);
    EXPECT_EQ(dvs.filter.begin()->x, 5u);
    dvs.filter.insert({0, 1});
    EXPECT_EQ(dvs.filter.count({512, 0}), 1u); // the same key as (0, 1)
}

TEST(Corvex2Description, BioampsAndTheirRegisters)
{
    Corvex2Bioamps bio;
    EXPECT_EQ(bio.getAercRegisterContent(AercRegister::Reg3), 0u);
    bio.gain = 3;
    bio.paramGen2Powerdown = true;
    bio.monitorChannelThuc = bio.monitorChannelThdc = bio.monitorChannelQfruc = true;
    bio.monitorChannelOruc = bio.monitorChannelOsuc = bio.monitorChannelOauc = true;
    // Nine bits are set, 0 to 2 and 10 to 15: two for gain 3, one for the power-down flag and one
    // for each of the six monitors. separateParameters then adds bit 3, which makes 0xFC0F.
    EXPECT_EQ(bio.getAercRegisterContent(AercRegister::Reg3), 0xFC07u);
    bio.separateParameters = true;
    EXPECT_EQ(bio.getAercRegisterContent(AercRegister::Reg3), 0xFC0Fu);

    Corvex2Bioamps routes;
    routes.route[0].core = {true, false, false, false};
    routes.route[0].tag = 5;
    // Route 0 has its cores from bit 0 and its tag from bit 12 of register 4, so core 0 and tag 5
    // give 1 + 0x5000.
    EXPECT_EQ(routes.getAercRegisterContent(AercRegister::Reg4), 0x5001u);
    routes.route[1].core = {false, true, false, false};
    routes.route[1].xHop = -1;
    // Route 1 has the same layout 15 bits higher: core 1 is 0x2, and a hop of -1 is magnitude 0x10
    // with sign 0x80. Since it starts at bit 15, three bits are left for the tag of route 0.
    EXPECT_EQ(routes.getAercRegisterContent(AercRegister::Reg4), 0x5001u | (0x2u | 0x10u | 0x80u) << 15);
    try {
        routes.getAercRegisterContent(AercRegister::Reg0);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Bad reg argument (0) to getAercRegisterContent");
    }

    const std::string text = routes.toString();
    // The leading newline ties the match to the start of a line, so a bias printed behind a
    // channel prefix does not count.
    EXPECT_NE(text.find("\nBF1VG PG2 branch 113: (0,0,N)\n"), std::string::npos);
    EXPECT_NE(text.find("\nChannel 3 BADCTHD PG2 branch 43: (0,0,N)\n"), std::string::npos);
    const std::string end = "paramGen2Powerdown = false\ngain = 0\nseparateParameters = false\n"
                            "monitorChannelTHUC = false\nmonitorChannelTHDC = false\nmonitorChannelQFRUC = false\n"
                            "monitorChannelORUC = false\nmonitorChannelOSUC = false\nmonitorChannelOAUC = false\n"
                            "route[0] = {---0(+0,+0)5}\nroute[1] = {--1-(-1,+0)0}\n";
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    std::size_t biasLines = 0;
    // Counting stops before the closing block, which leaves 14 common biases and 14 for each of 8
    // channels, 126 lines with no heading among them.
    for (std::size_t i = 0; i < text.size() - end.size(); ++i) biasLines += text[i] == '\n';
    EXPECT_EQ(biasLines, 14u + 8 * 14);
}
