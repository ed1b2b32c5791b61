// The corvex2 model against a board that records what it is asked: full and difference
// writes, latch and monitor sequences, the filter rewrite, resets, chip counts, and the
// read-outs' bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "corvex2/Corvex2DeviceWords.hpp"
#include "corvex2/Corvex2Model.hpp"

using namespace corvex2;

namespace {

// Stands in for the hardware under the model: it records the words and resets it is handed, counts
// read-outs and can be told to fail. The model under test gets its address from Rig, and the tests
// then read what arrived.
class RecordingBoard : public Corvex2Interface {
public:
    explicit RecordingBoard(std::uint32_t chips) : chips_(chips) {}

    struct Write {
        std::uint32_t chip;
        std::vector<std::uint64_t> words;
    };
    std::vector<Write> writes;
    std::vector<std::pair<ResetType, std::uint8_t>> resets;
    // Mutable because the read-outs that count themselves here are const in the interface.
    mutable int readOuts = 0;
    // Chip whose write throws; -1 matches no chip. The check runs before the write is recorded, so
    // a failed chip leaves no entry in writes.
    int throwOnChip = -1;
    bool refuseResets = false;

    std::string getDeviceTypeName() const override { return "recording"; }
    std::uint32_t getNumberOfChips() const override { return chips_; }
    bool configureOpalKelly(std::string) override { return true; }
    bool resetFpga() override { return true; }
    // The tests hold the model themselves in Rig, so a call to this would be a mistake and is made
    // loud.
    Corvex2Model& getModel() override { throw std::logic_error("not here"); }
    void setFpgaCorvex2ModuleConfig(Corvex2ModuleConfigGroup, Corvex2ModuleConfigName, std::uint16_t) override {}
    void inputInterfaceWriteRaw(std::uint32_t chip, std::vector<std::uint64_t> words) override
    {
        if (static_cast<int>(chip) == throwOnChip) throw std::runtime_error("the board went away");
        writes.push_back({chip, std::move(words)});
    }
    void inputInterfaceWriteEvents(std::uint32_t, std::vector<std::uint32_t>) override {}
    void enableOutput(BusId, bool) override {}
    bool getOutputEnableStatus(BusId) const override { return false; }
    std::vector<std::uint32_t> outputRead() override { return {7}; }
    bool sendReset(ResetType type, std::uint8_t chips) override
    {
        if (refuseResets) return false;
        resets.emplace_back(type, chips);
        return true;
    }
    double setSadcSamplePeriod_ms(double period) override { return period; }
    double getSadcSamplePeriod_ms() const override { return 1.0; }
    std::array<std::uint32_t, SadcChannels> getSadcValues(std::uint32_t) const override
    {
        // The answer 9 cannot be mistaken for the zeros that the model gives on its own for a bad
        // index.
        ++readOuts;
        std::array<std::uint32_t, SadcChannels> v;
        v.fill(9);
        return v;
    }
    std::uint32_t getSadcValue(std::uint32_t, std::uint32_t) const override { return ++readOuts, 9; }
    std::array<std::uint32_t, NeuronsPerCore> getFiringRates(std::uint32_t, std::uint32_t) const override
    {
        ++readOuts;
        std::array<std::uint32_t, NeuronsPerCore> v;
        v.fill(9);
        return v;
    }
    std::uint32_t getFiringRate(std::uint32_t, std::uint32_t, std::uint32_t) const override { return ++readOuts, 9; }
    std::vector<std::uint64_t> getErrorEvents() override { return {}; }
    void clearErrorQueue() override {}

private:
    std::uint32_t chips_;
};

// Words of a list by kind.
struct Kinds {
    std::size_t cam = 0, r1 = 0, dvsLut = 0, filter = 0, parameter = 0, aer = 0, latch = 0;
};

// Sorts words by their leading bits out of 40. The prefixes differ in length, from two to four
// bits, but none begins another, so the order of the tests does not matter. 0xE009234C55 shifted
// by 38 is 0b11, a CAM word. A word with another prefix, such as an input spike, is not counted
// anywhere.
Kinds kinds(const std::vector<std::uint64_t>& words)
{
    Kinds k;
    for (const auto w : words) {
        if (w >> 38 == 0b11) ++k.cam;
        else if (w >> 37 == 0b101) ++k.r1;
        else if (w >> 36 == 0b1001) ++k.dvsLut;
        else if (w >> 36 == 0b1000) ++k.filter;
        else if (w >> 38 == 0b01) ++k.parameter;
        else if (w >> 36 == 0b0001) ++k.aer;
        else if (w >> 36 == 0) ++k.latch;
    }
    return k;
}

std::vector<std::uint64_t> latchWords(const std::vector<std::uint64_t>& words)
{
    std::vector<std::uint64_t> latches;
    for (const auto w : words)
        if (w >> 36 == 0) latches.push_back(w);
    return latches;
}

// The board is declared before the model because members are built in that order and the model
// takes the board's address.
struct Rig {
    RecordingBoard board;
    Corvex2Model model;
    explicit Rig(std::uint32_t chips = 1) : board(chips), model(&board) {}

    // Brings the board up to date with the model's own configuration and forgets that full write,
    // so the next setConfig sends differences only.
    Corvex2Configuration applied()
    {
        auto config = model.getConfig();
        EXPECT_TRUE(model.setConfig(config));
        board.writes.clear();
        return config;
    }
    // Returns the words for chip 0 alone. It also checks that each chip got exactly one list,
    // which may be empty.
    std::vector<std::uint64_t> only(const Corvex2Configuration& config)
    {
        board.writes.clear();
        EXPECT_TRUE(model.setConfig(config));
        EXPECT_EQ(board.writes.size(), model.getNumberOfChips());
        return board.writes.at(0).words;
    }
};

} // namespace

TEST(Corvex2Model, AFreshModelWritesEveryChipInFullThenAnEmptyListPerChip)
{
    Rig rig(2);
    auto config = rig.model.getConfig();
    ASSERT_EQ(config.chips.size(), 2u) << "grown to the board's chips";
    ASSERT_TRUE(rig.model.setConfig(config));
    ASSERT_EQ(rig.board.writes.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const auto& write = rig.board.writes[i];
        EXPECT_EQ(write.chip, i);
        const Kinds k = kinds(write.words);
        // 4 cores with 256 neurons of 64 synapses each; the 4096 R1 words below are 4 * 256
        // neurons with 4 tags each.
        EXPECT_EQ(k.cam, 65536u);
        EXPECT_EQ(k.r1, 4096u);
        EXPECT_EQ(k.dvsLut, 4096u);
        EXPECT_EQ(k.filter, 64u);
        EXPECT_EQ(k.aer, 8u);
        EXPECT_EQ(k.latch, 120u) << "15 reset words per core, twice each";
        EXPECT_GT(k.parameter, 0u);
        EXPECT_EQ(write.words.front() >> 38, 0b11u) << "CAM words first";
    }
    rig.board.writes.clear();
    ASSERT_TRUE(rig.model.setConfig(config));
    // An unchanged chip is still written, with an empty list, so the number of writes stays equal
    // to the number of chips.
    ASSERT_EQ(rig.board.writes.size(), 2u);
    EXPECT_TRUE(rig.board.writes[0].words.empty());
    EXPECT_TRUE(rig.board.writes[1].words.empty());
}

TEST(Corvex2Model, DifferencesWriteOnlyWhatChanged)
{
    Rig rig;
    auto config = rig.applied();
    // The weight bits travel in the synapse's CAM word, so one flipped bit costs one whole CAM
    // word and nothing else.
    config.chips[0].cores[1].neurons[3].synapses[5].weight[2] = true;
    const auto words = rig.only(config);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], EventGenerators::genProgramCamEvent(1, 3, 5, 0, config.chips[0].cores[1].neurons[3].synapses[5].getConf()));

    // A bias changed costs its word alone.
    auto& bias = config.chips[0].globalParameters.begin()->second;
    // Picks 7 or 8 by the present value, so that the bias differs from the stored one whatever its
    // default is.
    bias.fineValue = bias.fineValue == 7 ? 8 : 7;
    const auto biasWords = rig.only(config);
    ASSERT_EQ(biasWords.size(), 1u);
    EXPECT_EQ(biasWords[0], EventGenerators::genParamGenEvent(bias));
}

// A latch word can set one neuron, but a reset clears that latch type for the whole core. Turning
// one neuron off therefore needs the reset first and then a set for every neuron that stays on; in
// the other order the reset would wipe them. Turning one on needs no reset.
TEST(Corvex2Model, LatchesGoOffCoreWideAndTheRemainingOnesAreSetAgain)
{
    Rig rig;
    auto config = rig.model.getConfig();
    for (const std::uint32_t n : {10u, 20u, 30u}) config.chips[0].cores[1].neurons[n].latchDeamAmpa = true;
    config.chips[0].cores[2].neuronMonitoringOn = true;
    config.chips[0].cores[2].monitoredNeuron = 3;
    ASSERT_TRUE(rig.model.setConfig(config));
    rig.board.writes.clear();

    const auto set = [](std::uint32_t core, std::uint32_t n, unsigned type) {
        return EventGenerators::genConfigLatchEvent(core, n, Latch(type));
    };
    const auto reset = [](std::uint32_t core, unsigned type) { return EventGenerators::genResetLatchesEvent(core, Latch(type)); };
    struct Case {
        const char* what;
        std::function<void(Corvex2Configuration&)> edit;
        std::vector<std::uint64_t> expected;
    } cases[] = {
        {"one of three turned off", [](auto& c) { c.chips[0].cores[1].neurons[20].latchDeamAmpa = false; },
         {reset(1, 7), reset(1, 7), set(1, 10, 7), set(1, 10, 7), set(1, 30, 7), set(1, 30, 7)}},
        {"one turned on", [](auto& c) { c.chips[0].cores[1].neurons[40].latchDeamAmpa = true; },
         {set(1, 40, 7), set(1, 40, 7)}},
        {"monitor moved", [](auto& c) { c.chips[0].cores[2].monitoredNeuron = 7; },
         {reset(2, 0), reset(2, 0), set(2, 7, 0), set(2, 7, 0)}},
        {"monitor off", [](auto& c) { c.chips[0].cores[2].neuronMonitoringOn = false; }, {reset(2, 0), reset(2, 0)}},
    };
    // The cases build on each other through the same config. After the first, neurons 10 and 30
    // are on, so the second sends a set for 40 alone. The monitored neuron goes through latch type
    // 0 in the same way: moving it is a reset and a set, switching it off just the reset.
    for (const auto& c : cases) {
        c.edit(config);
        const auto words = rig.only(config);
        EXPECT_EQ(latchWords(words), c.expected) << c.what;
        // Register words may come along and are allowed for by their count; any other kind would
        // make the total too large.
        EXPECT_EQ(words.size(), c.expected.size() + kinds(words).aer) << c.what << ": latches and registers only";
    }
}

TEST(Corvex2Model, AnyFilterChangeRewritesAllSixtyFourRows)
{
    Rig rig;
    auto config = rig.model.getConfig();
    for (std::uint32_t x = 0; x < 5; ++x) config.chips[0].dvsIf.filter.insert({x, 1});
    ASSERT_TRUE(rig.model.setConfig(config));
    // (9,2) sorts behind the five pixels of y = 1, so it lands in row 5. Rows 6 to 63 hold no
    // pixel and are filled with (511,511).
    config.chips[0].dvsIf.filter.insert({9, 2});
    const auto filterRows = [](const std::vector<std::uint64_t>& words) {
        std::vector<std::uint64_t> rows;
        for (const auto w : words)
            if (w >> 36 == 0b1000) rows.push_back(w);
        return rows;
    };
    auto rows = filterRows(rig.only(config));
    ASSERT_EQ(rows.size(), 64u);
    EXPECT_EQ(rows[0], EventGenerators::genProgramDvsFilterEvent(0, 0, 1));
    EXPECT_EQ(rows[5], EventGenerators::genProgramDvsFilterEvent(5, 9, 2));
    EXPECT_EQ(rows[6], EventGenerators::genProgramDvsFilterEvent(6, 511, 511));
    EXPECT_EQ(rows[63], EventGenerators::genProgramDvsFilterEvent(63, 511, 511));

    // An empty filter still sends all 64 rows; otherwise the pixels written before would stay in
    // the device.
    config.chips[0].dvsIf.filter.clear();
    rows = filterRows(rig.only(config));
    ASSERT_EQ(rows.size(), 64u);
    for (std::uint32_t r = 0; r < 64; ++r) EXPECT_EQ(rows[r], EventGenerators::genProgramDvsFilterEvent(r, 511, 511));
}

TEST(Corvex2Model, ResetsChooseWhichChipsAreWrittenInFullNext)
{
    Rig rig;
    const auto config = rig.applied();
    // Bit i of the mask names chip i, so 0b10 asks for chip 1 on a board that has chip 0 only. The
    // model refuses before it reaches the board.
    EXPECT_FALSE(rig.model.reset(ResetType::ConfigReset, 0b10)) << "a chip the board does not have";
    EXPECT_TRUE(rig.board.resets.empty());

    ASSERT_TRUE(rig.model.reset(ResetType::LogicReset, 0b1));
    EXPECT_TRUE(rig.only(config).empty()) << "a logic reset keeps the chip configured";

    ASSERT_TRUE(rig.model.reset(ResetType::PowerCycle, 0b1));
    EXPECT_EQ(kinds(rig.only(config)).cam, 65536u) << "a power cycle makes the next write full";

    rig.board.refuseResets = true;
    EXPECT_FALSE(rig.model.reset(ResetType::ConfigReset, 0b1));
    EXPECT_TRUE(rig.only(config).empty()) << "a refused reset changes nothing";
    // The two refused calls are absent: the first did not get to the board, and the last was
    // turned down before being recorded.
    EXPECT_EQ(rig.board.resets, (std::vector<std::pair<ResetType, std::uint8_t>>{{ResetType::LogicReset, 1},
                                                                                  {ResetType::PowerCycle, 1}}));
}

TEST(Corvex2Model, ChipCountsOtherThanTheBoards)
{
    Rig rig(2);
    auto config = rig.model.getConfig();
    // One chip more than the board has. The surplus chip is kept in the stored configuration, and
    // getConfig returns it with its latch.
    config.setNumberOfChips(3);
    config.chips[2].cores[0].neurons[0].latchSoDc = true;
    ASSERT_TRUE(rig.model.setConfig(config));
    EXPECT_EQ(rig.board.writes.size(), 2u) << "only the board's chips are written";
    EXPECT_EQ(rig.model.getConfig().chips.size(), 3u);
    EXPECT_TRUE(rig.model.getConfig().chips[2].cores[0].neurons[0].latchSoDc);

    rig.board.writes.clear();
    Corvex2Configuration one; // fewer chips than the board
    std::ostringstream err;
    // Catches what setConfig prints. The old buffer goes back before the checks, as err is local
    // and std::cerr must not keep pointing at it.
    auto* old = std::cerr.rdbuf(err.rdbuf());
    const bool result = rig.model.setConfig(one);
    std::cerr.rdbuf(old);
    EXPECT_FALSE(result);
    EXPECT_TRUE(rig.board.writes.empty());
    const std::string text = err.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(rig.model.getConfig().chips.size(), 3u);
}

TEST(Corvex2Model, AnInvalidConfigurationSendsNothingAndReportsOnStandardError)
{
    Rig rig;
    auto config = rig.model.getConfig();
    // The tag has 11 bits, so 2047 is the largest and 5000 fails validation before a word is sent.
    config.chips[0].cores[0].neurons[0].synapses[0].tag = 5000;
    std::ostringstream err;
    auto* old = std::cerr.rdbuf(err.rdbuf());
    const bool result = rig.model.setConfig(config);
    std::cerr.rdbuf(old);
    EXPECT_FALSE(result);
    EXPECT_TRUE(rig.board.writes.empty());
    EXPECT_FALSE(err.str().empty());
}

// Chips are written in order, and the stored configuration takes over each chip once its write has
// succeeded. With a throw on chip 1, chip 0 counts as done while 1 and 2 keep their old state.
// Repeating the same setConfig then sends exactly the two missing words.
TEST(Corvex2Model, AfterAFailureTheStoredConfigurationIsWhatWasWritten)
{
    Rig rig(3);
    auto config = rig.applied();
    for (std::uint32_t chip = 0; chip < 3; ++chip) config.chips[chip].cores[0].neurons[0].synapses[0].weight[0] = true;
    rig.board.throwOnChip = 1;
    EXPECT_THROW(rig.model.setConfig(config), std::runtime_error);
    ASSERT_EQ(rig.board.writes.size(), 1u);
    const auto stored = rig.model.getConfig();
    EXPECT_TRUE(stored.chips[0].cores[0].neurons[0].synapses[0].weight[0]) << "chip 0 was written";
    EXPECT_FALSE(stored.chips[1].cores[0].neurons[0].synapses[0].weight[0]) << "chip 1 was not";
    EXPECT_FALSE(stored.chips[2].cores[0].neurons[0].synapses[0].weight[0]);

    rig.board.throwOnChip = -1;
    rig.board.writes.clear();
    ASSERT_TRUE(rig.model.setConfig(config));
    EXPECT_TRUE(rig.board.writes[0].words.empty()) << "chip 0 is not written twice";
    EXPECT_EQ(rig.board.writes[1].words.size(), 1u);
    EXPECT_EQ(rig.board.writes[2].words.size(), 1u);
}

TEST(Corvex2Model, ABiasNameTheOldChipLacksIsWritten)
{
    Rig rig;
    auto config = rig.applied();
    // The copy has the address and values of a bias already on the chip. It is still sent, because
    // the comparison goes by name and the old map has no entry under the new one.
    auto extra = config.chips[0].globalParameters.begin()->second;
    config.chips[0].globalParameters.emplace("AnExtraName", extra);
    const auto words = rig.only(config);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0], EventGenerators::genParamGenEvent(extra));
}

TEST(Corvex2Model, ReadOutsOutsideTheBoardAnswerZerosWithoutAskingIt)
{
    Rig rig(2);
    // Core 4, neuron 256 and chip 2 are the first values past their ranges. The calls with chip 1,
    // core 3, neuron 255 and channel 63 further down are the last ones inside and do reach the
    // board.
    EXPECT_EQ(rig.model.getFiringRate(0, 4, 0), 0u);
    EXPECT_EQ(rig.model.getFiringRate(0, 0, 256), 0u);
    EXPECT_EQ(rig.model.getFiringRate(2, 0, 0), 0u);
    EXPECT_EQ(rig.model.getSadcValues(5), (std::array<std::uint32_t, 64>{}));
    EXPECT_EQ(rig.model.getSadcValue(2, 0), 0u);
    EXPECT_EQ(rig.model.getFiringRates(0, 4), (std::array<std::uint32_t, 256>{}));
    EXPECT_EQ(rig.board.readOuts, 0);
    EXPECT_EQ(rig.model.getFiringRate(1, 3, 255), 9u);
    EXPECT_EQ(rig.model.getSadcValue(1, 63), 9u);
    EXPECT_EQ(rig.board.readOuts, 2);
    EXPECT_EQ(rig.model.getOutputEvents(), std::vector<std::uint32_t>{7});
}
