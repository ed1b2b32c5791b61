// The arbel model over a test double of its device: bring-up, the apply sequence and its
// failures, renumbering both ways around the padding neurons, readout lengths, and the
// worker between the nodes and the device.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ArbelSizedConfiguration.hpp"
#include "arbel/ArbelModel.hpp"
#include "arbel/ArbelNodes.hpp"
#include "arbel/Translation.hpp"
#include "kestrum/meta/Meta.hpp"

using namespace arbel;
using namespace arbel::event;
using arbel::configuration::ArbelConfiguration;
using arbel::configuration::Matrix;
using arbel::configuration::NeuronRange;

namespace {

using Inputs = std::vector<InputEvent>;
using Outputs = std::vector<OutputEvent>;

// The model's device: records what the model asks of the chip, in order, hands out the
// output batches a test feeds it, and fails the call a test names.
class FakeChip : public ArbelDeviceAPIInterface {
public:
    // One record shape serves all the device calls. A call fills its own field and leaves the
    // others at their defaults, so the defaulted == compares the name and the arguments together
    // and an expected call can be written as a short brace list in member order.
    struct Call {
        std::string name;
        Inputs events;                    // write
        std::optional<OperationMode> mode; // setOperationMode
        std::vector<MemoryRange> ranges;  // setReadoutMemories
        // Optional, so that setTimestamp(0) differs from a call that carries no timestamp.
        std::optional<std::uint32_t> timestamp;
        bool operator==(const Call&) const = default;
    };

    bool answers = true; // what checkCommunication says
    // Compared with the name of each call in record(). While it is empty no call matches and the
    // device works.
    std::string failing; // the call that throws

    // Hands out one fed batch per call, whole and in the order fed. Calls that find nothing count
    // too, so reads() == 0 shows that no worker has polled the device.
    Outputs read() override
    {
        std::lock_guard lock(mutex_);
        ++reads_;
        if (outputs_.empty()) return {};
        auto out = std::move(outputs_.front());
        outputs_.pop_front();
        return out;
    }
    // The braces fill a Call in member order: name, events, mode, ranges, timestamp. The overrides
    // below put empty braces in the places they skip.
    void write(const Inputs& events) override { record({"write", events}); }
    void powerOn() override { record({"powerOn"}); }
    void assertReset() override { record({"assertReset"}); }
    void deassertReset() override { record({"deassertReset"}); }
    void setOperationMode(OperationMode mode) override { record({"setOperationMode", {}, mode}); }
    void setTimestamp(std::uint32_t t) override { record({"setTimestamp", {}, {}, {}, t}); }
    void setReadoutMemories(const std::vector<MemoryRange>& ranges) override
    {
        record({"setReadoutMemories", {}, {}, ranges});
    }
    bool checkCommunication() override
    {
        // Recorded before the answer is given, so a refused bring-up still shows the check in the
        // log.
        record({"checkCommunication"});
        return answers;
    }

    void feed(Outputs batch)
    {
        std::lock_guard lock(mutex_);
        outputs_.push_back(std::move(batch));
    }
    std::vector<Call> calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The calls made since a count the test took earlier. The count is clamped to the log's size,
    // so a count past the end gives an empty list instead of an invalid iterator range.
    std::vector<Call> callsAfter(std::size_t n)
    {
        auto all = calls();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
    }
    std::uint64_t reads()
    {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    // Waits (bounded, against hangs) until the calls number n.
    bool awaitCalls(std::size_t n)
    {
        std::unique_lock lock(mutex_);
        // The predicate is tested before the first wait and after each wake-up, so calls already
        // made are not missed and a spurious wake-up does not end the wait. A false result means
        // the 30 seconds ran out.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return calls_.size() >= n; });
    }

private:
    void record(Call call)
    {
        std::lock_guard lock(mutex_);
        // Thrown before the call is stored: a failed call leaves no entry in calls() and wakes no
        // one in awaitCalls().
        if (call.name == failing) throw std::runtime_error(call.name + " failed");
        calls_.push_back(std::move(call));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Call> calls_;
    std::deque<Outputs> outputs_;
    std::uint64_t reads_ = 0;
};

// Drops the arguments, for the tests that compare just which calls were made and in what order.
std::vector<std::string> names(const std::vector<FakeChip::Call>& calls)
{
    std::vector<std::string> out;
    for (const auto& call : calls) out.push_back(call.name);
    return out;
}

// A buffer on the model's source node, read with a bounded wait for n events.
struct Output {
    // EXPECT and not ASSERT, because ASSERT returns from the function on failure in a way a
    // constructor does not allow.
    explicit Output(ArbelModel& model) { EXPECT_TRUE(model.getSourceNode().addDestination(buffer.getInput())); }
    Outputs take(std::size_t n)
    {
        auto events = buffer.getNEvents(n, std::chrono::milliseconds(30000), [] { return false; });
        // A short result fails here but is still returned, so the caller's comparison also shows
        // which events did arrive.
        EXPECT_EQ(events.size(), n);
        return events;
    }
    nodes::BufferSinkNode buffer;
};

constexpr auto noPause = std::chrono::milliseconds(0);

// GoogleTest makes a new fixture for each test, so each starts with an empty call log. The chip is
// a member and the models are locals of the test bodies, so the chip outlives them.
class ArbelModelTest : public testing::Test {
protected:
    FakeChip chip;
    // powerOn, deassertReset and checkCommunication. A log still at this size shows that nothing
    // was sent after bring-up.
    std::size_t bringUpCalls = 3;
};

} // namespace

TEST_F(ArbelModelTest, BringUpPowersReleasesResetAndChecksBeforeStreaming)
{
    ArbelModel model(chip, noPause);
    EXPECT_EQ(names(chip.calls()), (std::vector<std::string>{"powerOn", "deassertReset", "checkCommunication"}));
    EXPECT_EQ(model.getConfiguration(), ArbelConfiguration{}); // kept, not written
    EXPECT_EQ(model.getExtraNeuronCount(), 0u);

    Output out(model);
    chip.feed({Version{1, 0}, Spike{3, 7}});
    // The chip's events come through the worker thread, so take() has to wait for them. Nothing
    // was applied, so there are no padding neurons and the batch arrives as it was fed.
    EXPECT_EQ(out.take(2), (Outputs{Version{1, 0}, Spike{3, 7}}));
    EXPECT_EQ(chip.calls().size(), bringUpCalls); // the worker only reads while nothing is written
}

TEST_F(ArbelModelTest, ASilentChipIsRefusedAndNoWorkerStarts)
{
    chip.answers = false;
    try {
        ArbelModel model(chip, noPause);
        // FAIL records the failure and returns from the test. It does not throw by default, so the
        // catch below sees nothing but the model's own exception.
        FAIL() << "a model was made on a silent chip";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to communicate with Arbel!");
    }
    // Left powered and out of reset; nothing read or sent afterwards.
    EXPECT_EQ(names(chip.calls()), (std::vector<std::string>{"powerOn", "deassertReset", "checkCommunication"}));
    // The constructor threw before a worker could poll the device even once.
    EXPECT_EQ(chip.reads(), 0u);

    chip.answers = true; // a later attempt on the same chip works
    ArbelModel model(chip, noPause);
    EXPECT_TRUE(model.isRunning());
}

TEST_F(ArbelModelTest, ApplyWritesThePaddedTranslationThenModeRangesAndTimestamp)
{
    ArbelModel model(chip, noPause);
    // Both rounds use the same model, so the second apply starts with one padding neuron already
    // known. The count must be replaced, not added to: it is 1 after both rounds.
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "clearing the network state" : "keeping the network state");
        auto c = sized(10, 2, true);
        c.operation_mode = OperationMode::AcceleratedTime;
        c.clear_network_state = clear;
        // Covers neurons 9, 10 and 11: the last reservoir neuron and both output neurons. With the
        // padding the outputs are chip neurons 11 and 12, so the padding neuron 10 falls inside
        // what is monitored and the readout ranges depend on it.
        c.debug.monitor_neuron_v_mem = NeuronRange(9, 3); // reaches the output neurons
        c.debug.monitor_neuron_spike = NeuronRange(0, 4);
        auto padded = c;
        // Changes its argument in place and returns how many neurons it added: one for the even
        // reservoir of 10.
        ASSERT_EQ(configuration::detail::applyIsyn2Workaround(padded), 1u);
        // Guards the comparison below. If padding changed nothing, a model that translated the
        // caller's configuration unpadded would pass as well.
        ASSERT_NE(padded, c);

        // Counted here, so that the bring-up calls and the first round's apply stay out of the
        // comparison.
        const auto before = chip.calls().size();
        model.applyConfiguration(c);
        std::vector<FakeChip::Call> expected{
            {"write", arbelConfigurationToEvent(padded)},
            {"setOperationMode", {}, OperationMode::AcceleratedTime},
            {"setReadoutMemories", {}, {}, arbelConfigToMemoryReadout(padded)},
        };
        // The timestamp goes back to 0 only together with the network state. When the state is
        // kept, a fourth call would make the lists differ and fail.
        if (clear) expected.push_back({"setTimestamp", {}, {}, {}, 0u});
        EXPECT_EQ(chip.callsAfter(before), expected);
        // The caller's configuration is kept, with its own monitor ranges and no padding.
        EXPECT_EQ(model.getConfiguration(), c);
        EXPECT_EQ(model.getExtraNeuronCount(), 1u);
        EXPECT_TRUE(model.isRunning());
    }
}

TEST_F(ArbelModelTest, AnInvalidConfigurationRaisesItsReportAndChangesNothing)
{
    ArbelModel model(chip, noPause);
    // Applied first, so that afterwards "unchanged" means this configuration and cannot be
    // confused with the default one.
    const auto good = sized(4, 2);
    model.applyConfiguration(good);
    auto bad = sized(4, 2);
    // Three output neurons against a readout sized for two makes the configuration inconsistent.
    bad.readout.neurons.resize(3);
    std::ostringstream report;
    // The expected text comes from the validator itself, so the test holds the model to passing on
    // the whole report without spelling out its wording.
    ASSERT_FALSE(configuration::validate(bad, report));
    const auto before = chip.calls().size();
    try {
        model.applyConfiguration(bad);
        FAIL() << "an invalid configuration was applied";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), report.str());
    }
    // Validation has to come before the first device call, otherwise a rejected configuration
    // would be partly on the chip.
    EXPECT_EQ(chip.calls().size(), before);
    EXPECT_EQ(model.getConfiguration(), good);

    // The worker never stopped.
    Output out(model);
    chip.feed({RegisterValue{5, 6}});
    EXPECT_EQ(out.take(1), (Outputs{RegisterValue{5, 6}}));
}

// Whichever device call fails, the exception reaches the caller, the worker streams again
// and the model keeps its previous numbering and configuration.
TEST_F(ArbelModelTest, AFailedApplyRestartsTheWorkerAndCommitsNothing)
{
    for (const char* step : {"write", "setOperationMode", "setReadoutMemories", "setTimestamp"}) {
        SCOPED_TRACE(step);
        // A new device and model for each step, so that the successful apply at the end of one
        // round does not become the "previous" state of the next.
        FakeChip device;
        ArbelModel model(device, noPause);
        auto c = sized(10, 2, true);
        // Needed for the last step: without it the model makes no setTimestamp call, and nothing
        // would fail in that round.
        c.clear_network_state = true;
        device.failing = step;
        try {
            model.applyConfiguration(c);
            FAIL() << "the failure was swallowed";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), std::string(step) + " failed");
        }
        EXPECT_TRUE(model.isRunning());
        EXPECT_EQ(model.getConfiguration(), ArbelConfiguration{});
        EXPECT_EQ(model.getExtraNeuronCount(), 0u);

        // Chip neuron 11 would be reported as 10 under the new numbering.
        Output out(model);
        // With no padding neurons committed the id passes unchanged, which shows that the failed
        // apply did not leave its new count behind.
        device.feed({MembranePotential{11, -4}});
        EXPECT_EQ(out.take(1), (Outputs{MembranePotential{11, -4}}));

        // The same model takes the same configuration once the device works. One padding neuron is
        // then in force, so chip neuron 11 is reported as 11 - 1 = 10.
        device.failing.clear();
        model.applyConfiguration(c);
        device.feed({MembranePotential{11, -4}});
        EXPECT_EQ(out.take(1), (Outputs{MembranePotential{10, -4}}));
    }
}

TEST_F(ArbelModelTest, WritesPassTheDevicesFailureOn)
{
    ArbelModel model(chip, noPause);
    chip.failing = "write";
    // The device's exception comes straight out of the model's write, on the caller's own thread.
    EXPECT_THROW(model.write({TriggerProcessing{}}), std::runtime_error);
}

namespace {

// One batch in each direction: fromCaller must reach the device as toChip, and fromChip must reach
// the caller as toCaller. toCaller can be shorter, because events of padding neurons are dropped.
struct ShiftCase {
    const char* name;
    std::uint64_t reservoir;
    bool synapse2;
    std::uint32_t extra;
    Inputs fromCaller, toChip;
    Outputs fromChip, toCaller;
};

// With 10 reservoir neurons and one padding neuron, the caller's 10 and 11 become chip neurons 11
// and 12, while 9 stays. Coming back, chip neuron 10 is dropped and 11 becomes 10. With 11 and two
// padding neurons, 11 becomes 13, and chip neurons 11 and 12 are dropped. Only membrane potentials
// and synaptic currents move; reservoir spikes, second-synapse currents and memory addresses keep
// their numbers. The values count up within a batch, so they show which event survived.
const std::vector<ShiftCase>& shiftCases()
{
    static const std::vector<ShiftCase> cases{
        {"no second synapse", 10, false, 0,
         {ReadMembranePotential{10}, ReadSynapticCurrent{11}, ReadMembranePotential{9}},
         {ReadMembranePotential{10}, ReadSynapticCurrent{11}, ReadMembranePotential{9}},
         {MembranePotential{10, 1}, SynapticCurrent{11, 2}, MembranePotential{9, 3}},
         {MembranePotential{10, 1}, SynapticCurrent{11, 2}, MembranePotential{9, 3}}},
        {"even reservoir, one padding neuron", 10, true, 1,
         {ReadMembranePotential{10}, ReadSynapticCurrent{11}, ReadMembranePotential{9}, ReadReservoirSpike{10},
          ReadReservoirSynapticCurrent2{500}, ReadMemoryValue{10}},
         {ReadMembranePotential{11}, ReadSynapticCurrent{12}, ReadMembranePotential{9}, ReadReservoirSpike{10},
          ReadReservoirSynapticCurrent2{500}, ReadMemoryValue{10}},
         {MembranePotential{9, 1}, MembranePotential{10, 2}, MembranePotential{11, 3}, SynapticCurrent{12, 4},
          SynapticCurrent{10, 5}, ReservoirSynapticCurrent2{10, 6}, ReservoirSpike{11, 7}, MemoryValue{10, 8}},
         {MembranePotential{9, 1}, MembranePotential{10, 3}, SynapticCurrent{11, 4},
          ReservoirSynapticCurrent2{10, 6}, ReservoirSpike{11, 7}, MemoryValue{10, 8}}},
        {"odd reservoir, two padding neurons", 11, true, 2,
         {ReadMembranePotential{11}, ReadSynapticCurrent{12}, ReadMembranePotential{10}},
         {ReadMembranePotential{13}, ReadSynapticCurrent{14}, ReadMembranePotential{10}},
         {MembranePotential{11, 1}, SynapticCurrent{12, 2}, MembranePotential{13, 3}, SynapticCurrent{10, 4}},
         {MembranePotential{11, 3}, SynapticCurrent{10, 4}}},
    };
    return cases;
}

} // namespace

TEST_F(ArbelModelTest, IdsMovePastThePaddingBothWaysOnBothPaths)
{
    for (const auto& test : shiftCases()) {
        SCOPED_TRACE(test.name);
        FakeChip device;
        ArbelModel model(device, noPause);
        model.applyConfiguration(sized(test.reservoir, 2, test.synapse2));
        ASSERT_EQ(model.getExtraNeuronCount(), test.extra);
        const auto applied = device.calls().size();

        // The caller's write, then the same batch through the sink node and the worker.
        model.write(test.fromCaller);
        graph::nodes::BasicSourceNode<InputEvent> producer;
        ASSERT_TRUE(producer.addDestination(model.getSinkNode().getInputChannel()));
        producer.write(test.fromCaller);
        // The producer's batch is written by the worker thread, so its call may come later than
        // the one made directly above. Both are expected as one write with the same renumbered
        // events.
        ASSERT_TRUE(device.awaitCalls(applied + 2));
        EXPECT_EQ(device.callsAfter(applied),
                  (std::vector<FakeChip::Call>{{"write", test.toChip}, {"write", test.toChip}}));

        // The model's read (the worker stopped, so that it takes nothing first), then the
        // worker's way to the source node.
        model.stopRwThread();
        device.feed(test.fromChip);
        EXPECT_EQ(model.read(), test.toCaller);
        model.startRwThread();
        Output out(model);
        device.feed(test.fromChip);
        // Waits for the number of events that survive. Those of the padding neurons never come, so
        // waiting for the size of fromChip would run into the timeout.
        EXPECT_EQ(out.take(test.toCaller.size()), test.toCaller);
    }
}

TEST_F(ArbelModelTest, ReadoutsAreCutOrPaddedToTheOutputLayer)
{
    // Eight values and timestamp 9. A smaller output layer keeps the leading values, a larger one
    // gets zeros at the end, and the timestamp stays as it is.
    const Readout eight{{1, 2, 3, 4, 5, 6, 7, 8}, 9};
    const struct {
        std::uint64_t outputs;
        Readout in, out;
    } cases[] = {
        {3, eight, {{1, 2, 3}, 9}},
        {8, eight, eight},
        {4, {{-1, 2}, 5}, {{-1, 2, 0, 0}, 5}},
    };
    // Shared by the cases, so the length has to follow the latest configuration: 3, then 8, then
    // 4.
    ArbelModel model(chip, noPause);
    Output out(model);
    for (const auto& test : cases) {
        model.applyConfiguration(sized(8, test.outputs));
        // With the worker running, it could take the batch before read() does.
        model.stopRwThread();
        chip.feed({test.in});
        EXPECT_EQ(model.read(), (Outputs{test.out}));
        model.startRwThread();
        chip.feed({test.in});
        EXPECT_EQ(out.take(1), (Outputs{test.out}));
    }
    // Before any configuration: the default's single output neuron.
    FakeChip fresh;
    ArbelModel unconfigured(fresh, noPause);
    unconfigured.stopRwThread();
    fresh.feed({eight});
    EXPECT_EQ(unconfigured.read(), (Outputs{Readout{{1}, 9}}));
}

TEST_F(ArbelModelTest, DestroyingAModelWaitingInItsSinkReturnsWithinATurn)
{
    auto model = std::make_unique<ArbelModel>(chip, noPause);
    // The worker may be in the middle of a turn when this is sampled. Waiting for two more counts
    // makes sure that a whole turn was begun and ended after it.
    const auto turns = model->workerTurns();
    // Wait until the worker has gone round at least once more, so it is in its wait.
    while (model->workerTurns() < turns + 2) std::this_thread::yield();
    const auto start = std::chrono::steady_clock::now();
    // Destruction has to wake and join the waiting worker. The time limit leaves room for a slow
    // machine.
    model.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(chip.calls().size(), bringUpCalls); // nothing sent on the way out
}

TEST(ArbelModelRows, TheReflectedMethodsInWireOrder)
{
    std::vector<std::string> rows;
    // The fold over the comma operator runs from left to right, so the names are collected in the
    // order of the tuple, which is the order being checked.
    std::apply([&](const auto&... row) { (rows.emplace_back(row.name), ...); },
               kestrum::MetaFunctionHolder<ArbelModel>::memberFuncs);
    EXPECT_EQ(rows, (std::vector<std::string>{"applyConfiguration", "getConfiguration", "write", "getSourceNode",
                                              "getSinkNode"}));
    EXPECT_EQ(kestrum::MetaHolder<ArbelModel>::name, "arbel::ArbelModel");
}
