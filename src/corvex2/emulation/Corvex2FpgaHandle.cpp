/*
 * Lets a program inspect and script an emulated FPGA and its calibration DAC through one handle.
 * Calls are forwarded to the shared Fpga or CalibrationDac object; the handle adds index checks,
 * flat-index arithmetic and conversion to plain vectors and integers. The readers of a single
 * chip's state take a fresh copy of it through chipState on each call, so two calls may see
 * different moments. The table at the end ties two USB products to install, which builds both
 * objects, puts them on the link and returns the handle that shares them.
 */
#include "corvex2/emulation/Corvex2FpgaHandle.hpp"

#include <stdexcept>

namespace corvex2::emulated {

namespace {

// Both ends are allowed: with largest 3, the values 0 and 3 pass, while 4 throws "chip must be 0
// to 3, not 4". The unsigned result can index an array directly, which is why the accessors below
// run each index through here before any arithmetic; an unchecked neuron of 256 would silently
// land on the next core's neuron 0.
unsigned checked(int value, int largest, const char* what)
{
    if (value < 0 || value > largest)
        throw std::invalid_argument(std::string(what) + " must be 0 to " + std::to_string(largest) + ", not " +
                                    std::to_string(value));
    return static_cast<unsigned>(value);
}

// A negative timeout counts as zero, so it never reaches the FPGA as a negative duration.
std::chrono::milliseconds wait(int timeoutMs) { return std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs); }

} // namespace

// The base class is initialised first and takes a copy of the pointer; only then is the parameter
// moved into fpga_. Moving it in the base initialiser would leave fpga_ empty.
Corvex2FpgaHandle::Corvex2FpgaHandle(std::shared_ptr<Fpga> fpga, std::shared_ptr<CalibrationDac> dac)
    : ChipHandle(fpga), fpga_(std::move(fpga)), dac_(std::move(dac))
{
}

std::vector<std::uint64_t> Corvex2FpgaHandle::wordCounts() const
{
    const auto counts = fpga_->wordCounts();
    return {counts.begin(), counts.end()};
}

std::uint64_t Corvex2FpgaHandle::decodedWords() const { return fpga_->decodedWords(); }

bool Corvex2FpgaHandle::awaitDecodedWords(std::uint64_t n, int timeoutMs) const
{
    return fpga_->awaitDecodedWords(n, wait(timeoutMs));
}

std::uint64_t Corvex2FpgaHandle::chipWords(int chip) const
{
    return fpga_->chipState(checked(chip, 3, "chip")).words;
}

std::int64_t Corvex2FpgaHandle::cam(int chip, int core, int neuron, int synapse) const
{
    // The table is flat, with synapse running fastest, then neuron, then core. Core 1, neuron 2,
    // synapse 3 is entry (256 + 2) * 64 + 3 = 16515, and the largest index is 65535.
    return fpga_->chipState(checked(chip, 3, "chip"))
        .cam[(checked(core, 3, "core") * 256 + checked(neuron, 255, "neuron")) * 64 + checked(synapse, 63, "synapse")];
}

std::int64_t Corvex2FpgaHandle::r1Lut(int chip, int core, int neuron, int index) const
{
    // Laid out like the CAM, but with four entries for each neuron: core 1, neuron 2, index 3 is
    // entry 258 * 4 + 3 = 1035.
    return fpga_->chipState(checked(chip, 3, "chip"))
        .r1Lut[(checked(core, 3, "core") * 256 + checked(neuron, 255, "neuron")) * 4 + checked(index, 3, "index")];
}

std::int64_t Corvex2FpgaHandle::dvsLut(int chip, int row) const
{
    return fpga_->chipState(checked(chip, 3, "chip")).dvsLut[checked(row, 4095, "row")];
}

std::vector<std::int64_t> Corvex2FpgaHandle::filterRow(int chip, int row) const
{
    const auto cell = fpga_->chipState(checked(chip, 3, "chip")).filter[checked(row, 63, "row")];
    // A negative cell marks a row never written. This test has to come before the unpacking, since
    // -1 & 0x1FF would give a plausible x of 511.
    if (cell < 0) return {};
    // The low nine bits hold x and the bits above them y: a cell of 1029 is 2 * 512 + 5 and gives
    // [5, 2].
    return {cell & 0x1FF, cell >> 9};
}

std::int64_t Corvex2FpgaHandle::parameter(int chip, int generator, int branch) const
{
    // Each generator takes 128 consecutive entries, so generator 2, branch 127 is the last
    // reachable one, at 383.
    return fpga_->chipState(checked(chip, 3, "chip"))
        .parameters[checked(generator, 2, "generator") * 128 + checked(branch, 127, "branch")];
}

std::int64_t Corvex2FpgaHandle::aerRegister(int chip, int reg) const
{
    return fpga_->chipState(checked(chip, 3, "chip")).aer[checked(reg, 7, "register")];
}

std::vector<int> Corvex2FpgaHandle::latched(int chip, int core, int latch) const
{
    // The chip's state is a copy: keep the row, not a reference into the temporary.
    const auto bits = fpga_->chipState(checked(chip, 3, "chip")).latches[checked(core, 3, "core")][checked(latch, 14, "latch")];
    std::vector<int> neurons;
    // Walks the row upwards, so the neuron numbers come out in ascending order; a row with no bit
    // set gives an empty list.
    for (int n = 0; n < 256; ++n)
        if (bits.test(static_cast<std::size_t>(n))) neurons.push_back(n);
    return neurons;
}

std::vector<std::uint64_t> Corvex2FpgaHandle::inputSpikes(int chip) const
{
    return fpga_->chipState(checked(chip, 3, "chip")).inputSpikes;
}

std::vector<int> Corvex2FpgaHandle::resets() const
{
    // Two resets give four numbers: code, mask, code, mask. The length is always even.
    std::vector<int> flat;
    for (const auto& [code, mask] : fpga_->resets()) {
        flat.push_back(static_cast<int>(code));
        flat.push_back(static_cast<int>(mask));
    }
    return flat;
}

bool Corvex2FpgaHandle::awaitResets(int n, int timeoutMs) const
{
    // The count is raised to zero before the cast, because -1 as a size_t would become a huge
    // count to wait for. The two waits below do the same.
    return fpga_->awaitResets(static_cast<std::size_t>(std::max(n, 0)), wait(timeoutMs));
}

std::vector<std::uint32_t> Corvex2FpgaHandle::eventWords() const { return fpga_->eventWords(); }

bool Corvex2FpgaHandle::awaitEventWords(int n, int timeoutMs) const
{
    return fpga_->awaitEventWords(static_cast<std::size_t>(std::max(n, 0)), wait(timeoutMs));
}

bool Corvex2FpgaHandle::awaitRegisterWrites(int n, int timeoutMs) const
{
    return fpga_->awaitRegisterWrites(static_cast<std::size_t>(std::max(n, 0)), wait(timeoutMs));
}

int Corvex2FpgaHandle::enableMask() const { return fpga_->enableMask(); }
std::uint32_t Corvex2FpgaHandle::sadcPeriodCycles() const { return fpga_->sadcPeriodCycles(); }

std::vector<int> Corvex2FpgaHandle::dacCodes() const
{
    const auto codes = dac_->codes();
    return {codes.begin(), codes.end()};
}

void Corvex2FpgaHandle::setSadcValues(int chip, const std::vector<std::uint32_t>& values)
{
    fpga_->setSadcValues(checked(chip, 3, "chip"), values);
}

std::uint64_t Corvex2FpgaHandle::sadcPacketsSent() const { return fpga_->sadcPacketsSent(); }
void Corvex2FpgaHandle::sendOutputWords(const std::vector<std::uint32_t>& words) { fpga_->sendOutputWords(words); }
void Corvex2FpgaHandle::streamOutput(std::uint64_t packets) { fpga_->streamOutput(packets); }
void Corvex2FpgaHandle::stopStream() { fpga_->stopStream(); }
std::uint64_t Corvex2FpgaHandle::streamedWords() const { return fpga_->streamedWords(); }

void Corvex2FpgaHandle::sendFiringRates(int chip, int core, int block, const std::vector<std::uint32_t>& rates)
{
    // Chip numbers up to 63 are accepted here, whereas the chip state readers stop at 3.
    fpga_->sendFiringRates(checked(chip, 63, "chip"), checked(core, 3, "core"), checked(block, 3, "block"), rates);
}

void Corvex2FpgaHandle::sendErrorEvents(const std::vector<std::uint64_t>& events) { fpga_->sendErrorEvents(events); }
void Corvex2FpgaHandle::sendHostile(const std::string& kind) { fpga_->sendHostile(kind); }

namespace {

// Stack is a template parameter rather than an argument so that each board type has a plain
// function of its own to put in the registration table.
template <bool Stack>
std::shared_ptr<::emulation::ChipHandle> install(const std::shared_ptr<::emulation::GpifLink>& link)
{
    auto fpga = std::make_shared<Fpga>(Stack);
    fpga->attach(link);
    fpga->start(link);
    auto dac = std::make_shared<CalibrationDac>();
    // The link gets its own share of the DAC, and this has to happen before the return statement,
    // which moves the local pointer away.
    link->setModule(2, dac);
    return std::make_shared<Corvex2FpgaHandle>(std::move(fpga), std::move(dac));
}

} // namespace

} // namespace corvex2::emulated

// The corvex2 logic at module 1 and the calibration DAC at module 2 of both boards.
const ::emulation::ChipRegistration corvex2Fpgas{
    {::emulation::usbProduct(corvex2::emulated::VendorId, corvex2::emulated::DevBoardProductId),
     {"Corvex2DevBoard", {}, &corvex2::emulated::install<false>}},
    {::emulation::usbProduct(corvex2::emulated::VendorId, corvex2::emulated::StackProductId),
     {"Corvex2Stack", {}, &corvex2::emulated::install<true>}},
};
