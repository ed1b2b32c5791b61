#pragma once
// Faults an emulated device plays at its steps: a step passes `skip` calls, then fails `count`
// times (-1: every call from then on). Its owner locks around it.
#include <map>
#include <stdexcept>

namespace emulation {

template <class Step>
class StepFaults {
public:
    void set(Step step, unsigned skip, int count)
    {
        if (count < -1) throw std::invalid_argument("fault count must be -1 (every call) or more");
        faults[step] = {skip, count};
    }

    void clear() { faults.clear(); }

    // Whether this call of the step fails; the call counts against the step's fault.
    bool failing(Step step)
    {
        const auto found = faults.find(step);
        if (found == faults.end() || found->second.count == 0) return false;
        auto& fault = found->second;
        if (fault.skip > 0) {
            --fault.skip;
            return false;
        }
        if (fault.count > 0) --fault.count;
        return true;
    }

private:
    struct Fault {
        unsigned skip = 0;
        int count = 0;
    };
    std::map<Step, Fault> faults;
};

} // namespace emulation
