// The corvex1 board code end to end against emulated boards: the wrapper's
// configuration triples and words, the generators, the model's start-up, applies,
// biases and data callback, and discovery. The boards sit behind the camera library's
// emulated back end; nothing above it is replaced.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include "ErrorText.hpp"
#include "caer/CaerCorvex.hpp"
#include "corvex1/Corvex1Model.hpp"
#include "corvex1/Corvex1Wrapper.hpp"
#include "corvex1/emulation/PluggedCorvex1Board.hpp"
#include "emulation/EmulatedBus.hpp"
#include "emulation/PluggedCamera.hpp"
#include "graph/BufferSinkNode.hpp"

using namespace corvex1;
using corvex1::emulated::BoardStep;
using corvex1::emulated::ConfigTriple;
using corvex1::emulated::PluggedCorvex1Board;
using testsupport::errorText;

namespace {

// Every test gets one emulated board, serial "cvx-A", plugged in before its body runs. Tests drive
// it through a wrapper or model and read back what arrived there, so the checks compare board
// contents and configuration triples, not calls.
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A static of the model, not restored afterwards, so the zero pause stays in force for
        // later tests in the same process.
        Corvex1Model::startupPause = std::chrono::milliseconds(0);
        plugged = std::make_unique<PluggedCorvex1Board>(emulated::plugCorvex1Board("cvx-A"));
    }
    // The bus is one instance shared by the whole process. Unplugging everything, not just this
    // fixture's board, also removes the camera and second board that the discovery test adds; left
    // behind, they would be found by the next test.
    void TearDown() override { emulation::EmulatedBus::instance().unplugAll(); }

    // Goes through the handle made in SetUp, so it must not be called before that. The model
    // start-up test unplugs the bus halfway and does not use it after that point.
    emulated::Board& board() { return *plugged->board(); }
    // Triples pile up from the moment the board is plugged in, including those of a model's
    // start-up. Tests therefore call clearConfigTriples() just before the step they want to check.
    std::vector<ConfigTriple> triples() { return board().configTriples(); }

    std::unique_ptr<PluggedCorvex1Board> plugged;
};

using Triples = std::vector<ConfigTriple>;

// Builds the expected bias word with the library's own generator. The coarse value is the one the
// chip takes, which runs opposite to the one callers pass: 0 is sent as 7, 3 as 4 and 7 as 0, that
// is 7 minus the value. Callers of this helper do that inversion themselves.
std::uint32_t biasWord(std::uint8_t address, std::uint8_t chipCoarse, std::uint8_t fine, bool n)
{
    caer_bias_corvex b;
    b.biasAddress = address;
    b.coarseValue = chipCoarse;
    b.fineValue = fine;
    b.enabled = b.typeNormal = b.biasHigh = true;
    b.sexN = n;
    return caerBiasCorvexGenerate(b);
}

} // namespace

// The cases run in order on one wrapper and one board, so board state carries over from one to the
// next. The bias checks at the end of the test depend on that order.
TEST_F(BoardTest, WrapperOperationsWriteTheirTriplesInOrder)
{
    Corvex1Wrapper wrapper(0);
    EXPECT_EQ(wrapper.getDeviceType(), DeviceType::Corvex);
    const struct {
        const char* what;
        std::function<void()> call;
        // Operations on chips 0 to 3 are preceded by the selection {5, 1, chip}; for a higher id
        // no selection goes out and only the operation itself remains. The 16-bit tau value is
        // split over the triple: 0x1234 puts 0x12 in the second place and 0x34 in the third.
        Triples expected;
    } cases[] = {
        {"bias of chip 1, coarse 0 sent as 7", [&] { wrapper.updateParameter(1, 84, 255, 0, false); },
         {{5, 1, 1}, {5, 2, biasWord(84, 7, 255, false)}}},
        {"bias of chip 5: no selection", [&] { wrapper.updateParameter(5, 84, 3, 7, true); },
         {{5, 2, biasWord(84, 0, 3, true)}}},
        {"clear SRAM", [&] { wrapper.clearDestination(2); }, {{5, 1, 2}, {11, 2, 0}}},
        {"clear CAM", [&] { wrapper.clearSynapse(2); }, {{5, 1, 2}, {10, 0, 0}}},
        {"clear SRAM of chip 6: the id is the parameter", [&] { wrapper.clearDestination(6); }, {{11, 6, 0}}},
        {"tau 2", [&] { wrapper.setTau2(0, 0x1234); }, {{5, 1, 0}, {17, 0x12, 0x34}}},
        {"monitor on chip 7", [&] { wrapper.monitorNeuron(7, 10); }, {{12, 0, 10}}},
        {"timestamp reset", [&] { wrapper.resetTimestamp(); }, {{0, 2, 1}, {0, 2, 0}}},
        {"reset tau 1", [&] { wrapper.resetTau1(3, 9); }, {{5, 1, 3}, {19, 9, 0}}},
        {"reset tau 2", [&] { wrapper.resetTau2(1, 4); }, {{5, 1, 1}, {20, 4, 0}}},
        {"chip selection", [&] { wrapper.setConfigChipId(2); }, {{5, 1, 2}}},
        {"chip selection above 3", [&] { wrapper.setConfigChipId(9); }, {}},
        {"plain triple", [&] { wrapper.configSet(16, 3, 7); }, {{16, 3, 7}}},
    };
    for (const auto& c : cases) {
        board().clearConfigTriples();
        c.call();
        EXPECT_EQ(triples(), c.expected) << c.what;
        // Only the first case has two triples with the second on module 5, so this block runs
        // once, before the next case overwrites the same bias. The size test must come first,
        // since other cases expect one triple or none.
        if (c.expected.size() == 2 && c.expected[1].module == 5) {
            // The board decoded the first bias as the chip takes it.
            const auto bias = board().bias(1, 84);
            ASSERT_TRUE(bias);
            EXPECT_EQ(bias->coarseValue, 7);
            EXPECT_EQ(bias->fineValue, 255);
            EXPECT_FALSE(bias->sexN);
            EXPECT_TRUE(bias->enabled && bias->typeNormal && bias->biasHigh);
        }
    }
    board().clearConfigTriples();
    // Coarse values end at 7 and bias addresses at 127. The first value past each limit is refused
    // before the chip selection goes out, hence the empty list below.
    EXPECT_THROW(wrapper.updateParameter(0, 84, 1, 8, false), std::invalid_argument);
    EXPECT_THROW(wrapper.updateParameter(0, 128, 1, 1, false), std::invalid_argument);
    EXPECT_TRUE(triples().empty());
    // The bias of chip 5 went to the chip selected last.
    const auto bias = board().bias(1, 84);
    ASSERT_TRUE(bias);
    EXPECT_EQ(bias->fineValue, 3);
    EXPECT_TRUE(bias->sexN);
}

// The wrapper compares the two configurations it is given and keeps no copy of its own, so the
// test can pass any pair, whether or not the board ever held the first one.
TEST_F(BoardTest, DifferencesSendExactlyTheChangedEntries)
{
    Corvex1Wrapper wrapper(0);
    const Corvex1Configuration stored;
    wrapper.applyDiffStateByConfig(stored, Corvex1Configuration());
    EXPECT_TRUE(triples().empty());
    EXPECT_EQ(board().wordSends(), 0u);

    Corvex1Configuration next;
    // Position gives the CAM address: core 1, neuron 3 is 1 * 256 + 3 = 259, entry 5. The content
    // names the source neuron: core 2, neuron 17 is 2 * 256 + 17 = 529.
    auto& synapse = next.chips[2].cores[1].neurons[3].synapses[5];
    synapse.listenCoreId = 2;
    synapse.listenNeuronId = 17;
    synapse.synType = Corvex1SynType::AMPA;
    // An edited id does not move the entry: addresses come from positions.
    next.chips[2].cores[1].neurons[3].neuronId = 200;
    wrapper.applyDiffStateByConfig(stored, next);
    // One chip selection and one send carrying one word: neither the edited neuronId nor the
    // untouched entries add anything. The send counters are not reset by clearConfigTriples().
    EXPECT_EQ(triples(), (Triples{{5, 1, 2}}));
    EXPECT_EQ(board().wordSends(), 1u);
    EXPECT_EQ(board().wordsReceived(), 1u);
    const auto cam = board().camEntry(2, 259, 5);
    ASSERT_TRUE(cam);
    EXPECT_EQ(cam->inputNeuronAddress, 2 * 256 + 17);
    EXPECT_EQ(cam->synapseType, 3);

    // Only inUse changes: the word carries the new destination's other fields.
    board().clearConfigTriples();
    // This first configuration is not sent to the board. The fields read back below can therefore
    // only come from the single word written for the inUse change, at SRAM address 3 * 256 + 255 =
    // 1023, entry 2.
    Corvex1Configuration moved;
    auto& d = moved.chips[1].cores[3].neurons[255].destinations[2];
    d.virtualCoreId = 2;
    d.coreMask = 9;
    d.dx = 3;
    d.sy = 1;
    Corvex1Configuration inUse = moved;
    inUse.chips[1].cores[3].neurons[255].destinations[2].inUse = true;
    wrapper.applyDiffStateByChip(moved, inUse, 1);
    EXPECT_EQ(triples(), (Triples{{5, 1, 1}}));
    const auto sram = board().sramEntry(1, 3 * 256 + 255, 2);
    ASSERT_TRUE(sram);
    EXPECT_EQ(sram->virtualCoreId, 2);
    EXPECT_EQ(sram->destinationCore, 9);
    EXPECT_EQ(sram->dx, 3);
    EXPECT_TRUE(sram->sy);
    EXPECT_FALSE(sram->sx);
}

// Ids and chip counts are checked before the first triple, so a bad call leaves even the chip
// selection as it was.
TEST_F(BoardTest, BadChipCoreAndChipCountSendNothing)
{
    Corvex1Wrapper wrapper(0);
    Corvex1Configuration a;
    Corvex1Configuration b;
    // Makes a and b differ on chip 0, so there is something to send; with equal configurations the
    // empty lists below would prove nothing.
    b.chips[0].cores[0].neurons[0].synapses[0].listenNeuronId = 1;
    Corvex1Configuration three;
    // A configuration of three chips is refused on either side of the comparison, as the old state
    // and as the new one.
    three.chips.pop_back();
    EXPECT_EQ(errorText([&] { wrapper.applyDiffStateByChip(a, b, 4); }), "Bad chipId argument (4) to getCmdChipId");
    EXPECT_EQ(errorText([&] { getCmdChipId(4); }), "Bad chipId argument (4) to getCmdChipId");
    EXPECT_NE(errorText([&] { wrapper.applyDiffStateByCore(a, b, 0, 4); }), "no error");
    EXPECT_NE(errorText([&] { wrapper.applyDiffStateByConfig(a, three); }), "no error");
    EXPECT_NE(errorText([&] { wrapper.applyDiffStateByConfig(three, b); }), "no error");
    EXPECT_TRUE(triples().empty());
    EXPECT_EQ(board().wordSends(), 0u);
}

// The id counter is a static shared by all models, so the test sets it to a known value first and
// follows it through a wrap, a second model and a failed start.
TEST_F(BoardTest, ModelStartsUpClearsEveryChipAndTakesCountedIds)
{
    Corvex1Model::deviceId = 255;
    device::DeviceInfo any;
    testing::internal::CaptureStdout();
    {
        Corvex1Model model(any);
        EXPECT_EQ(board().openedId(), 255);
        // Each chip is selected twice, once for its CAM and once for its SRAM, because each clear
        // makes its own selection. That is 4 * 4 = 16 triples, followed by the two of the
        // timestamp reset. The SRAM clear also carries the chip number as its parameter, the CAM
        // clear a 0.
        Triples expected;
        for (std::uint32_t c = 0; c < 4; ++c) {
            expected.push_back({5, 1, c});
            expected.push_back({10, 0, 0});
            expected.push_back({5, 1, c});
            expected.push_back({11, static_cast<std::uint8_t>(c), 0});
        }
        expected.push_back({0, 2, 1});
        expected.push_back({0, 2, 0});
        EXPECT_EQ(triples(), expected);
        EXPECT_TRUE(board().isAcquiring());
    }
    EXPECT_FALSE(board().isOpen());
    {
        Corvex1Model wrapped(any); // the counter wraps from 255 to 0
        EXPECT_EQ(board().openedId(), 0);
    }
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("255 Corvex1Wrapper created! libcaer init...\n"), std::string::npos);
    EXPECT_NE(out.find("0 Corvex1Wrapper created! libcaer init...\n"), std::string::npos);
    EXPECT_NE(out.find("Clearing chip 0... DONE.\nClearing chip 1... DONE.\nClearing chip 2... DONE.\n"
                       "Clearing chip 3... DONE.\nCORVEX1 timestamp reset.\n"),
              std::string::npos);
    EXPECT_EQ(Corvex1Model::deviceId.load(), 1);

    // No free board: the id is used up all the same.
    emulation::EmulatedBus::instance().unplugAll();
    // The counter moves from 1 to 2 here although no model came into being: an id is taken before
    // the attempt to open a board.
    EXPECT_NE(errorText([&] { Corvex1Model none(any); }), "no error");
    EXPECT_EQ(Corvex1Model::deviceId.load(), 2);
}

// Three applies in a row yield one chip selection in total. The first passes the stored
// configuration back, the second sends the changed synapse, and the third finds that change
// already stored and so has nothing left to send.
TEST_F(BoardTest, ApplyingSendsDifferencesAndStoresThem)
{
    Corvex1Model model(device::DeviceInfo{});
    board().clearConfigTriples();
    testing::internal::CaptureStdout();
    model.applyConfiguration(model.getConfiguration());
    Corvex1Configuration next = model.getConfiguration();
    next.chips[2].cores[3].neurons[9].synapses[0].listenNeuronId = 4;
    next.chips[2].cores[3].parameterGroup.paramMap["IF_DC_P"].fineValue = 99; // stored, never written
    model.applyConfigurationByChip(next, 2);
    model.applyConfigurationByCore(next, 2, 3);
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "New configuration applied to CORVEX1!\nNew configuration applied to CORVEX1, chip 2!\n"
                   "New configuration applied to CORVEX1, chip 2, core 3!\n");
    EXPECT_EQ(triples(), (Triples{{5, 1, 2}}));
    EXPECT_EQ(model.getConfiguration().chips[2].cores[3].neurons[9].synapses[0].listenNeuronId, 4);
    EXPECT_EQ(model.getConfiguration().chips[2].cores[3].parameterGroup.paramMap.at("IF_DC_P").fineValue, 99);
    // The fine value 99 is in the stored configuration, but the board has received no bias at this
    // address: applies send synapse and destination entries, and biases go out through the
    // parameter updates.
    EXPECT_FALSE(board().bias(2, biasAddress("IF_DC_P", 3)));

    // A bias stored by an apply counts as set.
    Corvex1ParameterGroup group = next.chips[2].cores[3].parameterGroup;
    // Updates compare with the stored configuration, not with the board. The group equals what the
    // apply stored, so nothing is written, even though the board does not hold the 99.
    model.updateParameterGroup(group, 2, 3);
    EXPECT_EQ(triples(), (Triples{{5, 1, 2}}));
}

// All entries are checked before the first one is sent, so one bad field anywhere holds back the
// whole configuration, both on the board and in the model.
TEST_F(BoardTest, RefusedEntriesAndIdsSendAndStoreNothing)
{
    Corvex1Model model(device::DeviceInfo{});
    board().clearConfigTriples();
    const auto before = model.getConfiguration();
    const struct {
        const char* what;
        std::function<void(Corvex1Configuration&)> edit;
        // Parts of the message that must lead the user to the bad entry. The edits use values just
        // outside or beyond the field: 300 for a neuron id that ends at 255, 4 for a core id that
        // ends at 3, 4 for a dx whose largest value is 3, and 16 for a mask of four bits.
        std::vector<std::string> named;
    } cases[] = {
        {"listen neuron", [](auto& c) { c.chips[3].cores[1].neurons[7].synapses[2].listenNeuronId = 300; },
         {"chip 3", "core 1", "neuron 7", "synapse 2", "listenNeuronId"}},
        {"listen core", [](auto& c) { c.chips[1].cores[0].neurons[0].synapses[63].listenCoreId = 4; },
         {"chip 1", "core 0", "neuron 0", "listenCoreId"}},
        {"dx", [](auto& c) { c.chips[2].cores[2].neurons[255].destinations[1].dx = 4; },
         {"chip 2", "core 2", "neuron 255", "destination 1", "dx"}},
        {"core mask", [](auto& c) { c.chips[0].cores[3].neurons[1].destinations[3].coreMask = 16; },
         {"chip 0", "core 3", "neuron 1", "destination cores"}},
    };
    for (const auto& c : cases) {
        Corvex1Configuration next = before;
        // A change on chip 0 that would go first is held back with the rest.
        next.chips[0].cores[0].neurons[5].synapses[1].listenNeuronId = 3;
        c.edit(next);
        try {
            model.applyConfiguration(next);
            ADD_FAILURE() << c.what << ": not refused";
        } catch (const std::invalid_argument& e) {
            for (const auto& name : c.named) EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
        EXPECT_TRUE(triples().empty()) << c.what;
        // Still the old 0, not the 3 of the valid change: a refused configuration is not stored in
        // part either.
        EXPECT_EQ(model.getConfiguration().chips[0].cores[0].neurons[5].synapses[1].listenNeuronId, 0) << c.what;
    }
    Corvex1Configuration three;
    three.chips.pop_back();
    Corvex1Parameter dc("IF_DC_P", 1, 2);
    Corvex1ParameterGroup group(0, 0);
    // The configuration passed here equals the stored one, so these calls are refused for their
    // ids alone and not because a difference turned up.
    EXPECT_EQ(errorText([&] { model.applyConfigurationByChip(before, 4); }), "Bad chipId argument (4) to getCmdChipId");
    EXPECT_NE(errorText([&] { model.applyConfigurationByCore(before, 0, 4); }), "no error");
    EXPECT_NE(errorText([&] { model.applyConfiguration(three); }), "no error");
    EXPECT_EQ(errorText([&] { model.updateSingleParameter(dc, 4, 0); }), "Bad chipId argument (4) to getCmdChipId");
    EXPECT_NE(errorText([&] { model.updateParameterGroup(group, 0, 4); }), "no error");
    EXPECT_TRUE(triples().empty());
    EXPECT_EQ(board().wordSends(), 0u);
}

// A configuration goes out chip by chip, and each chip is stored once its own send has succeeded.
// A failure in between therefore leaves stored state and board in step, and applying again picks
// up where it stopped.
TEST_F(BoardTest, ALibraryErrorOnAMiddleChipLeavesTheStoredConfigurationAsTheBoardHoldsIt)
{
    Corvex1Model model(device::DeviceInfo{});
    Corvex1Configuration next = model.getConfiguration();
    for (std::size_t c = 0; c < 3; ++c) next.chips[c].cores[0].neurons[1].synapses[0].listenNeuronId = 7;
    // The two numbers are how many calls of that step still succeed and how many then fail. Here
    // one send passes and the next one fails.
    board().setFault(BoardStep::sendWords, 1, 1); // chip 0 goes through, chip 1 fails
    testing::internal::CaptureStdout();
    EXPECT_THROW(model.applyConfiguration(next), std::runtime_error);
    // The confirmation line is printed only after all chips went through.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const auto stored = model.getConfiguration();
    EXPECT_EQ(stored.chips[0].cores[0].neurons[1].synapses[0].listenNeuronId, 7);
    EXPECT_EQ(stored.chips[1].cores[0].neurons[1].synapses[0].listenNeuronId, 0);
    EXPECT_EQ(stored.chips[2].cores[0].neurons[1].synapses[0].listenNeuronId, 0);
    EXPECT_TRUE(board().camEntry(0, 1, 0));
    EXPECT_FALSE(board().camEntry(2, 1, 0));
    // Applied again, what the board lacks goes out: chips 1 and 2.
    board().clearConfigTriples();
    testing::internal::CaptureStdout();
    model.applyConfiguration(next);
    testing::internal::GetCapturedStdout();
    // Chip 0 is absent because its stored state already matches, so it is not sent a second time.
    EXPECT_EQ(triples(), (Triples{{5, 1, 1}, {5, 1, 2}}));
}

// An update is checked, compared with the stored bias, written as a selection and a bias word, and
// stored last. The steps below take one stage each.
TEST_F(BoardTest, BiasesAreWrittenByNameOnlyWhenTheyChange)
{
    Corvex1Model model(device::DeviceInfo{});
    board().clearConfigTriples();
    Corvex1Parameter same = model.getConfiguration().chips[1].cores[2].parameterGroup.getParameterByName("IF_BUF_P");
    model.updateSingleParameter(same, 1, 2);
    EXPECT_TRUE(triples().empty());

    Corvex1Parameter buf("IF_BUF_P", 3, 80);
    model.updateSingleParameter(buf, 1, 2);
    ASSERT_EQ(biasAddress("IF_BUF_P", 2), 84);
    // Coarse 3 goes out as 7 - 3 = 4. The address 84 comes from the name together with the core,
    // so the same name on another core would not use this expected word.
    EXPECT_EQ(triples(), (Triples{{5, 1, 1}, {5, 2, biasWord(84, 4, 80, false)}}));

    // The stored type decides the flag, not the passed one.
    board().clearConfigTriples();
    // Passed as type "P" although the bias is an N one. The word read back from the second triple
    // has the N flag set.
    Corvex1Parameter thr("IF_THR_N", 2, 10, "P");
    model.updateSingleParameter(thr, 0, 0);
    ASSERT_EQ(triples().size(), 2u);
    EXPECT_TRUE(caerBiasCorvexParse(triples()[1].value).sexN);

    // Refused before anything: coarse above 7, a name that is no bias.
    board().clearConfigTriples();
    Corvex1Parameter wide("IF_DC_P", 8, 1);
    Corvex1Parameter unknown = buf;
    unknown.paramName = "NO_SUCH_BIAS";
    EXPECT_THROW(model.updateSingleParameter(wide, 0, 0), std::invalid_argument);
    EXPECT_EQ(errorText([&] { model.updateSingleParameter(unknown, 0, 0); }),
              "there is no parameter name called NO_SUCH_BIAS");
    Corvex1ParameterGroup group = model.getConfiguration().chips[0].cores[0].parameterGroup;
    // A valid change beside the bad one. Nothing at all is sent, so the group is checked as a
    // whole before its first write.
    group.paramMap["IF_AHW_P"].fineValue = 1;
    group.paramMap["IF_DC_P"].coarseValue = 9; // refuses the whole group
    EXPECT_THROW(model.updateParameterGroup(group, 0, 0), std::invalid_argument);
    EXPECT_TRUE(triples().empty());

    // A failed write stores nothing and is tried again in full.
    Corvex1Parameter ahw("IF_AHW_P", 5, 5);
    // Lets the chip selection through and fails the bias word after it. The retry sends both
    // triples again, as it does not rely on the selection made by the failed attempt.
    board().setFault(BoardStep::configSet, 1, 1);
    EXPECT_THROW(model.updateSingleParameter(ahw, 0, 0), std::runtime_error);
    EXPECT_NE(model.getConfiguration().chips[0].cores[0].parameterGroup.paramMap.at("IF_AHW_P").fineValue, 5);
    board().clearConfigTriples();
    model.updateSingleParameter(ahw, 0, 0);
    EXPECT_EQ(triples().size(), 2u);
    EXPECT_EQ(model.getConfiguration().chips[0].cores[0].parameterGroup.paramMap.at("IF_AHW_P").fineValue, 5);
}

// Follows spikes from the board through the model's data callback to a sink. The sink has to be
// attached before anything is emitted, because the model drops events that have no listener.
TEST_F(BoardTest, BoardSpikesReachTheSourceNodeDecoded)
{
    Corvex1Model model(device::DeviceInfo{});
    graph::nodes::BufferSinkNode<Corvex1Event> sink;
    ASSERT_TRUE(model.getSourceNode().addDestination(sink.getInputChannel()));
    testing::internal::CaptureStdout();
    // A get that fails drops its container; the next ones arrive.
    board().setFault(BoardStep::dataGet, 0, 1);
    plugged->emitSpikes({Spike{1, 2, 3, 4}}, 0);
    // Raw event words with an overflow count of 3. The first word is 3 * 4096 + 2 * 64 + 1 * 2 =
    // 12418, that is neuron 3, chip 2, core 1. The time is 3 * 2^31 + 100, of which 32 bits
    // remain: 2^31 + 100, as checked below.
    plugged->emitWords({12418, 100}, 3);
    // This word comes out as a TimestampWrapEvent and not as a spike; it also prints a line.
    plugged->emitWords({896, 5}, 0);
    plugged->emitSpikes({Spike{3, 3, 255, 7}, Spike{0, 0, 0, 8}}, 1);
    // Four events are expected from the three containers that arrive: 1 + 1 + 2. The capture is
    // ended after this wait, so the wrap's line, which belongs to an earlier container than the
    // last spikes, is already in it.
    const auto events = sink.getNEvents(4, std::chrono::milliseconds(20000), kestrum::StopRequest{});
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("TimestampWrapEvent at t 5\n"), std::string::npos);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(board().awaitEventsDelivered(4, std::chrono::seconds(20)));
    // The spike of the failed get is not counted as delivered, otherwise this would be 5.
    EXPECT_EQ(board().eventsDelivered(), 4u);
    const auto* s = std::get_if<Spike>(&events[0]);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->chipId, 2);
    EXPECT_EQ(s->coreId, 1);
    EXPECT_EQ(s->neuronId, 3);
    EXPECT_EQ(s->timestamp, (1u << 31) + 100);
    const auto* wrap = std::get_if<TimestampWrapEvent>(&events[1]);
    ASSERT_TRUE(wrap);
    EXPECT_EQ(wrap->timestamp, 5u);
    const auto* last = std::get_if<Spike>(&events[2]);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->chipId, 3);
    EXPECT_EQ(last->coreId, 3);
    EXPECT_EQ(last->neuronId, 255);
    EXPECT_EQ(last->timestamp, (1u << 31) + 7);
    EXPECT_EQ(std::get<Spike>(events[3]).timestamp, (1u << 31) + 8);
}

TEST_F(BoardTest, TheGeneratorSweepsTheNeuronsAcrossPacketsAndStartsOverWithEachAcquisition)
{
    // Keys 0 to 4095 over chip, core and neuron, one microsecond apart at any rate; packets
    // of 1500 spikes end inside a core, and 5000 spikes pass the last neuron.
    for (int acquisition = 0; acquisition < 2; ++acquisition) {
        // A fresh model for each round means a fresh acquisition; the expected keys and times
        // start from 0 again.
        Corvex1Model model(device::DeviceInfo{});
        graph::nodes::BufferSinkNode<Corvex1Event> sink;
        ASSERT_TRUE(model.getSourceNode().addDestination(sink.getInputChannel()));
        // Started once the sink listens: the model drops what comes before.
        plugged->startGenerator(100000, 1500);
        const auto events = sink.getNEvents(5000, std::chrono::milliseconds(20000), kestrum::StopRequest{});
        plugged->stopGenerator();
        // Must be an ASSERT, as must the null check in the loop: a short or wrong result would
        // otherwise lead to a flood of failures or a null dereference.
        ASSERT_EQ(events.size(), 5000u);
        for (std::uint32_t i = 0; i < events.size(); ++i) {
            const auto* spike = std::get_if<Spike>(&events[i]);
            ASSERT_TRUE(spike) << i;
            // The key counts neurons first, then cores, then chips. Spike 1500, the first of the
            // second packet, is chip 1, core 1, neuron 220, since 1500 = 1024 + 256 + 220. Spike
            // 4096 is back at key 0, while its time goes on as 4096.
            const std::uint32_t key = i % 4096;
            ASSERT_EQ((std::vector<std::uint32_t>{spike->chipId, spike->coreId, spike->neuronId, spike->timestamp}),
                      (std::vector<std::uint32_t>{key >> 10, (key >> 8) & 3, key & 0xFF, i}))
                << "spike " << i << " of acquisition " << acquisition;
        }
    }
}

// Null packets and packets of another type are passed over without an error. The same container is
// then extended with a spike packet, so the good packet is also shown to be found behind the two
// that are skipped.
TEST(Corvex1Events, ContainersWithoutSpikePacketsGiveNothing)
{
    libcaer::events::EventPacketContainer container;
    container.addEventPacket(nullptr);
    container.addEventPacket(std::make_shared<libcaer::events::PolarityEventPacket>(
        std::vector<libcaer::events::PolarityEvent>{{1, 2}}, 1, 0));
    std::vector<Corvex1Event> events;
    appendCorvex1Events(container, events);
    EXPECT_TRUE(events.empty());
    // A wrap of a high overflow prints its whole 64-bit time but keeps bit 31 of it.
    container.addEventPacket(std::make_shared<libcaer::events::SpikeEventPacket>(
        std::vector<libcaer::events::SpikeEvent>{{896, 5}}, 1, 5));
    testing::internal::CaptureStdout();
    appendCorvex1Events(container, events);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TimestampWrapEvent at t " + std::to_string((5ull << 31) | 5) + "\n");
    ASSERT_EQ(events.size(), 1u);
    // With overflow 5 and time 5 the full value is 5 * 2^31 + 5 = 10737418245, which is what is
    // printed. The event's field holds 32 bits, so it keeps 2^31 + 5 = 2147483653.
    EXPECT_EQ(std::get<TimestampWrapEvent>(events[0]).timestamp, (1u << 31) | 5);
}

namespace {
// A stream buffer that keeps each write it is handed apart: a line that arrives in
// pieces could have another thread's output between them.
struct Writes : std::streambuf {
    std::vector<std::string> pieces;
    // Strings written in bulk arrive here. Returning n reports them as fully written; a smaller
    // number would put the stream into a failed state.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        pieces.emplace_back(s, static_cast<std::size_t>(n));
        return n;
    }
    // No put area is set up, so each character written singly comes through here and becomes a
    // piece of its own. A line ended with std::endl would show up as two pieces.
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof()) pieces.emplace_back(1, traits_type::to_char_type(c));
        return c;
    }
};
} // namespace

// The wrap's line is printed in one write.
TEST(Corvex1Events, AWrapsLineGoesToStandardOutputWhole)
{
    libcaer::events::EventPacketContainer container;
    container.addEventPacket(std::make_shared<libcaer::events::SpikeEventPacket>(
        std::vector<libcaer::events::SpikeEvent>{{896, 5}}, 1, 0));
    Writes writes;
    auto* const before = std::cout.rdbuf(&writes);
    std::vector<Corvex1Event> events;
    appendCorvex1Events(container, events);
    // The old buffer goes back before the checks and before writes is destroyed; std::cout would
    // otherwise keep pointing at a dead object.
    std::cout.rdbuf(before);
    EXPECT_EQ(writes.pieces, std::vector<std::string>{"TimestampWrapEvent at t 5\n"});
    EXPECT_EQ(events.size(), 1u);
}

// The word packs the first field into bits 0 to 3, bits 8 and 9 of the second into bits 4 and 5,
// its low eight bits into bits 6 to 13, and the third field into bits 14 and 15. For {2, 0x105,
// 1}: 0x0002 + 0x0010 + 0x0140 + 0x4000 = 0x4152. The fourth field is not part of it, as the 100
// in the first case shows.
TEST(Corvex1SpikeGen, StimulusWords)
{
    const struct {
        FpgaSpikeEvent event;
        std::uint16_t word;
    } cases[] = {
        {{15, 255, 3, 100}, 0xFFCF},
        {{1, 0x300, 0, 0}, 0x0031},
        {{2, 0x105, 1, 0}, 0x4152},
    };
    for (const auto& c : cases) EXPECT_EQ(fpgaSpikeEventToBitwise(c.event), c.word);
    // Each value is the first that no longer fits its 4, 10 or 2 bits. It is refused instead of
    // spilling into the neighbouring field.
    for (const auto& wide : {FpgaSpikeEvent{16, 0, 0, 0}, FpgaSpikeEvent{1, 1024, 0, 0}, FpgaSpikeEvent{1, 0, 4, 0}})
        EXPECT_THROW(fpgaSpikeEventToBitwise(wide), std::invalid_argument);
}

// Covers the generator's life on one board: construction writes nothing, stimuli land in the
// FPGA's SRAM, settings go to module 16, and destruction stops a running generator.
TEST_F(BoardTest, SpikeGeneratorProgramsModule16)
{
    Corvex1Wrapper wrapper(0);
    std::vector<FpgaSpikeEvent> events{{1, 2, 0, 10}, {2, 0x105, 1, 20}, {15, 255, 3, 30}};
    testing::internal::CaptureStdout();
    {
        Corvex1FpgaSpikeGen gen(wrapper);
        EXPECT_EQ(gen.getModuleType(), FpgaModuleType::SpikeGenerator);
        EXPECT_TRUE(triples().empty());
        gen.setBaseAddr(40);
        gen.preloadStimulus(events);
        // Three stimuli give a count of 2: the value kept is the number of stimuli minus one.
        EXPECT_EQ(gen.getStimCount(), 2);
        EXPECT_EQ(board().fpgaSramWords(40, 3), (std::vector<std::uint16_t>{0x0081, 0x4152, 0xFFCF}));
        // In this mode each stimulus takes two SRAM words, the packed event and then its own
        // interval, so three stimuli fill six words from the base address instead of three.
        gen.setVariableIsiMode(true);
        gen.setBaseAddr(0);
        gen.preloadStimulus(events);
        EXPECT_EQ(board().fpgaSramWords(0, 6), (std::vector<std::uint16_t>{0x0081, 10, 0x4152, 20, 0xFFCF, 30}));
        board().clearConfigTriples();

        // Refused before anything is written: no stimuli, wide fields, negative values.
        std::vector<FpgaSpikeEvent> none;
        // The first event is valid and the second is not. The message names it by its zero-based
        // index, 1, and the valid one is not written ahead of the refusal.
        std::vector<FpgaSpikeEvent> wide{{1, 0, 0, 0}, {16, 0, 0, 0}};
        EXPECT_THROW(gen.preloadStimulus(none), std::invalid_argument);
        EXPECT_NE(errorText([&] { gen.preloadStimulus(wide); }).find("stimulus event 1"), std::string::npos);
        // Goes through the four setters by member pointer, so that a negative value is tried on
        // each of them.
        for (auto set : {&Corvex1FpgaSpikeGen::setIsi, &Corvex1FpgaSpikeGen::setIsiMultiplier,
                         &Corvex1FpgaSpikeGen::setBaseAddr, &Corvex1FpgaSpikeGen::setStimCount})
            EXPECT_THROW((gen.*set)(-1), std::invalid_argument);
        EXPECT_TRUE(triples().empty());
        EXPECT_EQ(gen.getStimCount(), 2);

        gen.stop();
        gen.setRepeatMode(false);
        gen.setRepeatMode(true);
        gen.setIsi(5);
        gen.setIsi(5);
        gen.setIsiMultiplier(3);
        gen.setStimCount(9);
        gen.start();
        gen.start();
        // Start, stop and the repeat mode skip the write and print a line when the state is
        // already as asked. The interval is written each time, even when unchanged, which is why
        // {16, 4, 5} appears twice.
        EXPECT_EQ(triples(), (Triples{{16, 6, 1}, {16, 4, 5}, {16, 4, 5}, {16, 5, 3}, {16, 3, 9}, {16, 0, 1}}));
        EXPECT_TRUE(gen.isRunning() && gen.getRepeatMode());
        EXPECT_EQ(gen.getIsi() + gen.getIsiMultiplier() + gen.getStimCount(), 17);
        board().clearConfigTriples();

        // A failed write keeps the member.
        board().setFault(BoardStep::configSet, 0, 1);
        EXPECT_THROW(gen.setIsi(8), std::runtime_error);
        EXPECT_EQ(gen.getIsi(), 5);
    } // destroying a running generator stops it
    // Exactly one triple: the failed interval write left none, and the destructor sent the stop.
    // The captured text below shows that the destructor's stop prints nothing.
    EXPECT_EQ(triples(), (Triples{{16, 0, 0}}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "FpgaSpikeGen already off!\nRepeatMode already 0\nFpgaSpikeGen already on!\n");
}

namespace {
// Reports the Corvex device type but is not the wrapper class. The generators must go by the
// object's real type, so a matching getDeviceType() is not enough to be accepted.
struct OtherDevice : DeviceInterface {
    DeviceType getDeviceType() const override { return DeviceType::Corvex; }
};
} // namespace

TEST(Corvex1Generators, RefuseADeviceThatIsNoCorvexBoard)
{
    OtherDevice other;
    EXPECT_THROW(Corvex1FpgaSpikeGen{other}, std::bad_cast);
    EXPECT_THROW(Corvex1PoissonGen{other}, std::bad_cast);
}

// The generator keeps its own table of 1024 rates beside the board's. The test follows when the
// two change together, when only the table changes, and when neither does.
TEST_F(BoardTest, PoissonGeneratorWritesRatesAndModule18)
{
    Corvex1Wrapper wrapper(0);
    testing::internal::CaptureStdout();
    Corvex1PoissonGen gen(wrapper);
    EXPECT_EQ(gen.getModuleType(), FpgaModuleType::PoissonGenerator);
    EXPECT_EQ(gen.getPoissonRatesHz(), std::vector<double>(1024, 0.0));
    gen.writePoissonRateHz(1023, 10.5);
    EXPECT_EQ(gen.getPoissonRateHz(1023), 10.5);
    EXPECT_EQ(board().poissonRate(1023), 10.5f);
    // 0.1 has no exact binary form, so it tells the two precisions apart: the generator keeps the
    // double that was passed, the board receives it as a float. 10.5 is exact in both.
    gen.writePoissonRateHz(3, 0.1);
    EXPECT_EQ(gen.getPoissonRateHz(3), 0.1);
    EXPECT_EQ(board().poissonRate(3), 0.1f);

    const auto writes = board().poissonRateWrites();
    EXPECT_EQ(errorText([&] { gen.writePoissonRateHz(1024, 1.0); }), "neuronId cannot be larger than1023");
    EXPECT_EQ(errorText([&] { gen.getPoissonRateHz(1024); }), "neuronId cannot be larger than1023");
    std::vector<double> short_(1023, 1.0);
    EXPECT_EQ(errorText([&] { gen.writePoissonRatesHz(short_); }), "Rate vector should be 1024");
    for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(gen.writePoissonRateHz(0, bad), std::invalid_argument);
        std::vector<double> table(1024, 2.0);
        // The bad rate sits in the middle, so a check made while writing would already have sent
        // 700 rates. The unchanged write counter shows that the table is checked first.
        table[700] = bad;
        EXPECT_THROW(gen.writePoissonRatesHz(table), std::invalid_argument);
    }
    EXPECT_EQ(board().poissonRateWrites(), writes);
    EXPECT_EQ(gen.getPoissonRateHz(700), 0.0);

    std::vector<double> equal(1024, 2.0);
    gen.writePoissonRatesHz(equal);
    gen.writePoissonRatesHz(equal);
    // Two full tables of 1024 each: equal rates are written again, unlike biases, which are
    // skipped when unchanged.
    EXPECT_EQ(board().poissonRateWrites(), writes + 2048);

    // A failed write: what was written before it is stored, nothing after.
    std::vector<double> more(1024, 4.0);
    // Ten writes pass, for neurons 0 to 9, and the one for neuron 10 fails. Each rate is stored
    // after its own write, so neuron 9 has the new 4.0 and neuron 10 still the 2.0.
    board().setFault(BoardStep::writePoissonRate, 10, 1);
    EXPECT_THROW(gen.writePoissonRatesHz(more), std::runtime_error);
    EXPECT_EQ(gen.getPoissonRateHz(9), 4.0);
    EXPECT_EQ(gen.getPoissonRateHz(10), 2.0);
    board().setFault(BoardStep::writePoissonRate, 0, 1);
    EXPECT_THROW(gen.writePoissonRateHz(500, 9.0), std::runtime_error);
    EXPECT_EQ(gen.getPoissonRateHz(500), 2.0);

    // Replacing the table writes nothing, and only a whole table is taken.
    board().clearConfigTriples();
    const auto before = board().poissonRateWrites();
    gen.replacePoissonRatesHz(std::vector<double>(1024, 1.0));
    EXPECT_EQ(gen.getPoissonRateHz(77), 1.0);
    EXPECT_THROW(gen.replacePoissonRatesHz(std::vector<double>(1000, 3.0)), std::invalid_argument);
    EXPECT_EQ(gen.getPoissonRateHz(77), 1.0);
    EXPECT_EQ(board().poissonRateWrites(), before);

    gen.setChipId(7);
    gen.stop();
    gen.start();
    gen.start();
    gen.stop();
    // The first stop and the second start find the state already as asked and only print. The chip
    // id 7 is passed on as it is, without a chip selection on module 5.
    EXPECT_EQ(triples(), (Triples{{18, 3, 7}, {18, 0, 1}, {18, 0, 0}}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PoissonGen already off!\nPoissonGen already on!\n");
}

// A camera of another model shares the bus and must be left out of the list, while the two corvex
// boards come in the order they were plugged in.
TEST_F(BoardTest, DiscoveryListsCorvexBoardsOnly)
{
    auto camera = emulation::plugCamera(emulation::CameraModel::davis346, "cam-1");
    auto second = emulated::plugCorvex1Board("cvx-B");
    // A negative version has to come through discovery with its sign.
    second.setLogicVersion(-3);
    const auto found = Corvex1Discoverer().getDevices();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].serial_number, "cvx-A");
    EXPECT_EQ(found[1].serial_number, "cvx-B");
    EXPECT_EQ(found[1].logic_version, -3);
    for (const auto& d : found) {
        EXPECT_EQ(d.device_type_name, "Corvex1DevKit");
        EXPECT_EQ(d.daughter_board_num, 0);
    }
    // The description holds only the low eight bits of the board's address.
    EXPECT_EQ(found[1].usb_device_address, static_cast<std::uint32_t>(second.deviceAddress() & 0xFF));

    // The model opens the board its description names.
    Corvex1Model model(found[1]);
    EXPECT_TRUE(second.isOpen());
    EXPECT_FALSE(board().isOpen());
}
