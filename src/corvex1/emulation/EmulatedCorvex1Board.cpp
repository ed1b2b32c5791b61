#include "corvex1/emulation/EmulatedCorvex1Board.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "caer/CaerDevices.hpp"
#include "kestrum/Log.hpp"

namespace corvex1::emulated {

namespace {
// The most stimuli one playback turns into spikes.
constexpr std::uint64_t MaxPlayback = 1u << 20;
} // namespace

std::uint32_t spikeWord(std::uint8_t chip, std::uint8_t core, std::uint16_t neuron)
{
    if (chip > 3 || core > 3 || neuron > 255)
        throw std::invalid_argument("a spike comes from chip 0 to 3, core 0 to 3, neuron 0 to 255: chip " +
                                    std::to_string(chip) + ", core " + std::to_string(core) + ", neuron " +
                                    std::to_string(neuron));
    return static_cast<std::uint32_t>(neuron) << 12 | static_cast<std::uint32_t>(chip) << 6 |
           static_cast<std::uint32_t>(core) << 1;
}

// What the library holds of an opened board.
class Board::Handle final : public caer::CorvexHandle {
public:
    Handle(std::shared_ptr<Board> board, std::uint16_t deviceId) : board_(std::move(board)), deviceId_(deviceId) {}
    ~Handle() override { close(); }
    void close() override
    {
        if (closed_) return;
        closed_ = true;
        board_->close();
    }

    caer::CameraInfo info() const override
    {
        std::lock_guard lock(board_->lock_);
        return board_->info(deviceId_);
    }
    bool sendDefaultConfig() override { return board_->sendDefaultConfig(); }
    bool configSet(std::int8_t module, std::uint8_t parameter, std::uint32_t value) override
    {
        return board_->configSet(module, parameter, value);
    }
    bool configGet(std::int8_t module, std::uint8_t parameter, std::uint32_t& value) override
    {
        return board_->configGet(module, parameter, value);
    }
    bool dataStart(caer::DataNotify notify, void* notifyArgument, caer::ShutdownNotify shutdown,
                   void* argument) override
    {
        return board_->dataStart(notify, notifyArgument, shutdown, argument);
    }
    bool dataStop() override { return board_->dataStop(true); }
    std::unique_ptr<libcaer::events::EventPacketContainer> dataGet() override { return board_->dataGet(); }
    bool sendWords(const std::uint32_t* words, std::size_t count) override { return board_->sendWords(words, count); }
    bool writeFpgaSramWords(const std::uint16_t* words, std::uint32_t base, std::size_t count) override
    {
        return board_->writeFpgaSramWords(words, base, count);
    }
    bool writePoissonRate(std::uint16_t neuron, float rate) override { return board_->writePoissonRate(neuron, rate); }

private:
    std::shared_ptr<Board> board_;
    std::uint16_t deviceId_;
    bool closed_ = false;
};

Board::Board(std::string serialNumber)
    : EmulatedUsbDevice(usb::VendorId(BoardVendorId), usb::ProductId(BoardProductId), std::move(serialNumber))
{
}

Board::~Board()
{
    dataStop(false);
}

void Board::setLogicVersion(std::int16_t version)
{
    std::lock_guard lock(lock_);
    logicVersion_ = version;
}

std::uint16_t Board::libraryDeviceType() const
{
    return CAER_DEVICE_CORVEX;
}

caer::CameraInfo Board::info(std::uint16_t deviceId) const
{
    caer::CameraInfo info;
    info.deviceID = static_cast<std::int16_t>(deviceId);
    info.deviceSerialNumber = serialNumber();
    info.deviceUSBBusNumber = static_cast<std::uint8_t>(busNumber() & 0xFF);
    info.deviceUSBDeviceAddress = static_cast<std::uint8_t>(deviceAddress() & 0xFF);
    info.deviceString = "Corvex1 ID-" + std::to_string(deviceId) + " SN-" + serialNumber();
    info.logicVersion = logicVersion_;
    return info;
}

caer::CameraInfo Board::discoveryInfo() const
{
    std::lock_guard lock(lock_);
    return info(0);
}

std::unique_ptr<caer::CameraHandle> Board::openLibraryHandle(const std::shared_ptr<emulation::EmulatedUsbDevice>& self,
                                                             std::uint16_t deviceId)
{
    {
        std::lock_guard lock(lock_);
        if (failing(BoardStep::open)) return nullptr;
    }
    if (!claim()) return nullptr; // one host at a time
    std::lock_guard lock(lock_);
    open_ = true;
    openedId_ = deviceId;
    changed_.notify_all();
    return std::make_unique<Handle>(std::static_pointer_cast<Board>(self), deviceId);
}

void Board::setFault(BoardStep step, unsigned skip, int count)
{
    std::lock_guard lock(lock_);
    faults_.set(step, skip, count);
}

void Board::clearFaults()
{
    std::lock_guard lock(lock_);
    faults_.clear();
}


bool Board::sendDefaultConfig()
{
    std::lock_guard lock(lock_);
    return !failing(BoardStep::sendDefaultConfig) && plugged();
}

bool Board::configSet(std::int8_t module, std::uint8_t parameter, std::uint32_t value)
{
    std::lock_guard lock(lock_);
    if (failing(BoardStep::configSet) || !plugged()) return false;
    triples_.push_back({module, parameter, value});
    registers_[{module, parameter}] = value;
    if (module == 5 && parameter == 1) selected_ = static_cast<std::uint8_t>(value & 3);
    if (module == 5 && parameter == 2) {
        const auto bias = caerBiasCorvexParse(value);
        chips_[selected_].biases[bias.biasAddress] = bias;
    }
    if (module == 10) std::fill(chips_[selected_].cam.begin(), chips_[selected_].cam.end(), std::nullopt);
    if (module == 11 && parameter < Chips)
        std::fill(chips_[parameter].sram.begin(), chips_[parameter].sram.end(), std::nullopt);
    if (module == 16 && parameter == 0 && value == 1 && playback_) playBack();
    changed_.notify_all();
    return true;
}

bool Board::configGet(std::int8_t module, std::uint8_t parameter, std::uint32_t& value)
{
    std::lock_guard lock(lock_);
    if (!plugged()) return false;
    const auto found = registers_.find({module, parameter});
    value = found == registers_.end() ? 0 : found->second;
    return true;
}

bool Board::sendWords(const std::uint32_t* words, std::size_t count)
{
    std::lock_guard lock(lock_);
    if (failing(BoardStep::sendWords) || !plugged()) return false;
    auto& chip = chips_[selected_];
    // A word of no known kind is refused whole, as the board's parser would stall on it.
    for (std::size_t i = 0; i < count; ++i) {
        const auto kind = caerCorvexWordKind(words[i]);
        if (kind != CAER_CORVEX_WORD_CAM && kind != CAER_CORVEX_WORD_SRAM) return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (caerCorvexWordKind(words[i]) == CAER_CORVEX_WORD_CAM) {
            const auto e = caerCorvexParseCamBits(words[i]);
            chip.cam[std::size_t{e.neuronAddress} * 64 + e.camId] = e;
        } else {
            const auto e = caerCorvexParseSramBits(words[i]);
            chip.sram[std::size_t{e.neuronAddress} * 4 + e.sramId] = e;
        }
    }
    ++wordSends_;
    wordsReceived_ += count;
    changed_.notify_all();
    return true;
}

bool Board::writeFpgaSramWords(const std::uint16_t* words, std::uint32_t base, std::size_t count)
{
    std::lock_guard lock(lock_);
    if (failing(BoardStep::writeFpgaSram) || !plugged()) return false;
    for (std::size_t i = 0; i < count; ++i) fpgaSram_[static_cast<std::uint32_t>(base + i)] = words[i];
    return true;
}

bool Board::writePoissonRate(std::uint16_t neuron, float rate)
{
    std::lock_guard lock(lock_);
    if (failing(BoardStep::writePoissonRate) || !plugged() || neuron >= Neurons) return false;
    rates_[neuron] = rate;
    ++rateWrites_;
    return true;
}

void Board::playBack()
{
    const auto reg = [this](std::uint8_t p) {
        const auto found = registers_.find({16, p});
        return found == registers_.end() ? 0u : found->second;
    };
    const bool variable = reg(1) != 0;
    const std::uint32_t base = reg(2);
    const std::uint64_t n = std::min<std::uint64_t>(std::uint64_t{reg(3)} + 1 & 0xFFFFFFFFu, MaxPlayback);
    const std::uint32_t fixedIsi = reg(4) * std::max(1u, reg(5));
    std::vector<libcaer::events::SpikeEvent> spikes;
    std::uint32_t t = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::uint32_t>(base + i * (variable ? 2 : 1));
        const auto word = fpgaSram_.count(at) ? fpgaSram_.at(at) : std::uint16_t{0};
        const auto isi = variable ? (fpgaSram_.count(at + 1) ? fpgaSram_.at(at + 1) : 0u) : fixedIsi;
        t += isi;
        const auto chip = static_cast<std::uint8_t>(word >> 14);
        const auto neuron = static_cast<std::uint16_t>((word >> 6) & 0xFF);
        for (std::uint8_t core = 0; core < 4; ++core) {
            if (word & (1u << core))
                spikes.push_back({spikeWord(chip, core, neuron), static_cast<std::int32_t>(t & 0x7FFFFFFF)});
        }
    }
    if (spikes.empty()) return;
    const auto events = spikes.size();
    auto container = std::make_unique<Container>();
    container->addEventPacket(std::make_shared<libcaer::events::SpikeEventPacket>(std::move(spikes), 1, 0));
    script_.push_back({std::move(container), events});
}

void Board::emit(std::vector<libcaer::events::SpikeEvent> events, std::int32_t overflow)
{
    if (overflow < 0) throw std::invalid_argument("the overflow counter cannot be negative");
    const auto n = events.size();
    auto container = std::make_unique<Container>();
    container->addEventPacket(std::make_shared<libcaer::events::SpikeEventPacket>(std::move(events), 1, overflow));
    std::lock_guard lock(lock_);
    script_.push_back({std::move(container), n});
    changed_.notify_all();
}

void Board::startGenerator(double eventsPerSecond, std::size_t eventsPerPacket)
{
    if (!(eventsPerSecond >= 0) || eventsPerSecond > 1e10)
        throw std::invalid_argument("spike rate must be between 0 (unthrottled) and 1e10 per second");
    if (eventsPerPacket < 1 || eventsPerPacket > (1u << 20))
        throw std::invalid_argument("spikes per packet must be between 1 and 1048576");
    std::lock_guard lock(lock_);
    generating_ = true;
    rate_ = eventsPerSecond;
    perPacket_ = eventsPerPacket;
    nextDue_ = std::chrono::steady_clock::now();
    changed_.notify_all();
}

void Board::stopGenerator()
{
    std::lock_guard lock(lock_);
    generating_ = false;
    changed_.notify_all();
}

void Board::setPlayback(bool on)
{
    std::lock_guard lock(lock_);
    playback_ = on;
}

bool Board::dataStart(caer::DataNotify notify, void* notifyArgument, caer::ShutdownNotify shutdown, void* argument)
{
    std::lock_guard lock(lock_);
    if (failing(BoardStep::dataStart) || !plugged() || acquiring_) return false;
    acquiring_ = true;
    stopRequested_ = false;
    notify_ = notify;
    notifyArgument_ = notifyArgument;
    shutdown_ = shutdown;
    shutdownArgument_ = argument;
    ready_.clear();
    acquisition_ = std::thread(&Board::acquisitionLoop, this);
    changed_.notify_all();
    return true;
}

bool Board::dataStop(bool obeyFault)
{
    std::thread acquisition;
    {
        std::lock_guard lock(lock_);
        if (obeyFault && failing(BoardStep::dataStop)) return false;
        if (!acquiring_ || stopRequested_) return true;
        stopRequested_ = true;
        acquisition = std::move(acquisition_);
        changed_.notify_all();
    }
    if (acquisition.joinable()) {
        if (acquisition.get_id() == std::this_thread::get_id()) acquisition.detach();
        else acquisition.join();
    }
    std::lock_guard lock(lock_);
    acquiring_ = false;
    stopRequested_ = false;
    ready_.clear();
    changed_.notify_all();
    return true;
}

std::unique_ptr<Board::Container> Board::dataGet()
{
    std::lock_guard lock(lock_);
    if (ready_.empty()) return nullptr;
    Ready next = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    // A failed get loses that container, as a failed transfer would.
    if (failing(BoardStep::dataGet)) throw std::runtime_error("Failed to get data.");
    eventsDelivered_ += next.events;
    return std::move(next.container);
}

void Board::close()
{
    dataStop(false);
    release();
    std::lock_guard lock(lock_);
    open_ = false;
    changed_.notify_all();
}

void Board::wakeTransfers()
{
    std::lock_guard lock(lock_);
    changed_.notify_all();
}

void Board::tellReady(std::unique_lock<std::mutex>& lock)
{
    const auto notify = notify_;
    if (notify == nullptr) return;
    void* const argument = notifyArgument_;
    lock.unlock();
    notify(argument);
    lock.lock();
}

void Board::acquisitionLoop()
{
    try {
        acquire();
    } catch (const std::exception& e) {
        kestrum::classLogger("corvex1::emulated::Board")
            .error("emulated board %s: acquisition ended: %s", serialNumber().c_str(), e.what());
    }
}

void Board::acquire()
{
    std::uint32_t position = 0;
    std::uint32_t timestamp = 0;
    std::unique_lock lock(lock_);
    for (;;) {
        if (stopRequested_) return;
        if (!plugged()) {
            const auto shutdown = shutdown_;
            void* const argument = shutdownArgument_;
            lock.unlock();
            if (shutdown) shutdown(argument);
            lock.lock();
            return;
        }
        const bool room = ready_.size() < ReadyCapacity;
        if (room && !script_.empty()) {
            ready_.push_back(std::move(script_.front()));
            script_.pop_front();
            changed_.notify_all();
            tellReady(lock);
            continue;
        }
        if (room && generating_) {
            const auto now = std::chrono::steady_clock::now();
            if (rate_ > 0 && now < nextDue_) {
                changed_.wait_until(lock, nextDue_);
                continue;
            }
            const std::size_t n = perPacket_;
            if (rate_ > 0) {
                const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(n) / rate_));
                nextDue_ = std::max(nextDue_ + period, now - period);
            }
            lock.unlock();
            std::vector<libcaer::events::SpikeEvent> spikes(n);
            for (auto& s : spikes) {
                const std::uint32_t key = position++ % 4096;
                s.data = spikeWord(static_cast<std::uint8_t>(key >> 10), static_cast<std::uint8_t>((key >> 8) & 3),
                                   static_cast<std::uint16_t>(key & 0xFF));
                s.timestamp = static_cast<std::int32_t>(timestamp++ & 0x7FFFFFFF);
            }
            auto container = std::make_unique<Container>();
            container->addEventPacket(std::make_shared<libcaer::events::SpikeEventPacket>(std::move(spikes), 1, 0));
            lock.lock();
            if (stopRequested_) return;
            ready_.push_back({std::move(container), n});
            changed_.notify_all();
            tellReady(lock);
            continue;
        }
        changed_.wait(lock);
    }
}

std::vector<ConfigTriple> Board::configTriples() const
{
    std::lock_guard lock(lock_);
    return triples_;
}

void Board::clearConfigTriples()
{
    std::lock_guard lock(lock_);
    triples_.clear();
}

std::uint8_t Board::selectedChip() const
{
    std::lock_guard lock(lock_);
    return selected_;
}

std::optional<caer_bias_corvex> Board::bias(std::uint8_t chip, std::uint8_t address) const
{
    std::lock_guard lock(lock_);
    if (chip >= Chips) return std::nullopt;
    const auto found = chips_[chip].biases.find(address);
    if (found == chips_[chip].biases.end()) return std::nullopt;
    return found->second;
}

std::optional<caer_corvex_cam_entry> Board::camEntry(std::uint8_t chip, std::uint16_t neuron, std::uint8_t camId) const
{
    std::lock_guard lock(lock_);
    if (chip >= Chips || neuron >= Neurons || camId >= 64) return std::nullopt;
    return chips_[chip].cam[std::size_t{neuron} * 64 + camId];
}

std::optional<caer_corvex_sram_entry> Board::sramEntry(std::uint8_t chip, std::uint16_t neuron,
                                                       std::uint8_t sramId) const
{
    std::lock_guard lock(lock_);
    if (chip >= Chips || neuron >= Neurons || sramId >= 4) return std::nullopt;
    return chips_[chip].sram[std::size_t{neuron} * 4 + sramId];
}

std::vector<std::uint16_t> Board::fpgaSramWords(std::uint32_t base, std::size_t count) const
{
    std::lock_guard lock(lock_);
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i < count; ++i) {
        const auto found = fpgaSram_.find(static_cast<std::uint32_t>(base + i));
        words.push_back(found == fpgaSram_.end() ? 0 : found->second);
    }
    return words;
}

std::optional<float> Board::poissonRate(std::uint16_t neuron) const
{
    std::lock_guard lock(lock_);
    if (neuron >= Neurons) return std::nullopt;
    return rates_[neuron];
}

std::uint64_t Board::poissonRateWrites() const
{
    std::lock_guard lock(lock_);
    return rateWrites_;
}

std::optional<std::uint32_t> Board::moduleRegister(std::int8_t module, std::uint8_t parameter) const
{
    std::lock_guard lock(lock_);
    const auto found = registers_.find({module, parameter});
    if (found == registers_.end()) return std::nullopt;
    return found->second;
}

std::uint64_t Board::wordSends() const
{
    std::lock_guard lock(lock_);
    return wordSends_;
}

std::uint64_t Board::wordsReceived() const
{
    std::lock_guard lock(lock_);
    return wordsReceived_;
}

bool Board::isOpen() const
{
    std::lock_guard lock(lock_);
    return open_;
}

std::optional<std::uint16_t> Board::openedId() const
{
    std::lock_guard lock(lock_);
    return openedId_;
}

bool Board::isAcquiring() const
{
    std::lock_guard lock(lock_);
    return acquiring_;
}

std::uint64_t Board::eventsDelivered() const
{
    std::lock_guard lock(lock_);
    return eventsDelivered_;
}

bool Board::awaitEventsDelivered(std::uint64_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return eventsDelivered_ >= n; });
}

} // namespace corvex1::emulated
