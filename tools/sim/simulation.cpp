#include "simulation.h"

#include <algorithm>
#include <cmath>

namespace vantor {

namespace {

// Water in a closed tub loses heat slowly; with the door open, faster; cold inlet water
// replaces it within a minute of filling.
constexpr double kClosedCoolingSeconds = 1800.0;
constexpr double kOpenCoolingSeconds = 300.0;
constexpr double kFillMixingSeconds = 20.0;

constexpr std::uint8_t kWashLeds = flag::kWashLed;
// Enough for the programme's cycles to come round again (they do after a handful).
constexpr std::size_t kCycleStartsKept = 32;

std::uint8_t pinsOut(std::uint8_t relays) {
    std::uint8_t out = 0;
    auto drive = [&](std::uint8_t relay, int p) {
        if (relays & relay)
            out |= std::uint8_t(1u << p);
    };
    drive(flag::kWashPump, pin::kWashPump);
    drive(flag::kFill, pin::kFill);
    drive(flag::kDrainPump, pin::kDrainPump);
    drive(flag::kHeater, pin::kHeater);
    drive(flag::kSoap, pin::kSoap);
    drive(flag::kWashLed, pin::kWashLed);
    drive(flag::kCleanLed, pin::kCleanLed);
    return out;
}

}  // namespace

WashProgramme::WashProgramme() {
    using namespace flag;
    const std::uint8_t waiting = mode_flag::kButtonCommand;
    const std::uint8_t drain = kDrainPump | kWashLeds;
    segments_ = {
        // Loading: door open, then closed and waiting for Start.
        {kOff, 0, 0, waiting, true, 20, 0},
        {kOff, 0, 0, waiting, false, 10, 0},
        {kDrain, 1, drain, 0, false, 60, 0},
        // Cold pre-rinse.
        {kRinse, 1, kFill | kWashLeds, 0, false, 60, 0},
        {kRinse, 2, kWashPump | kWashLeds, 0, false, 240, 0},
        {kDrain, 1, drain, 0, false, 90, 0},
        // Main wash: fill, heat, release detergent, wash.
        {kWash, 1, kFill | kWashLeds, 0, false, 60, 0},
        {kWash, 2, kWashPump | kHeater | kWashLeds, 0, false, 0, 55},
        {kWash, 3, kWashPump | kSoap | kWashLeds, 0, false, 30, 0},
        {kWash, 4, kWashPump | kWashLeds, 0, false, 600, 0},
        {kDrain, 1, drain, 0, false, 90, 0},
        // Heavy wash for what the main wash left.
        {kHeavyWash, 1, kFill | kWashLeds, 0, false, 60, 0},
        {kHeavyWash, 2, kWashPump | kHeater | kWashLeds, 0, false, 0, 65},
        {kHeavyWash, 3, kWashPump | kWashLeds, 0, false, 900, 0},
        {kDrain, 1, drain, 0, false, 90, 0},
        // Hot final rinse, which also warms the dishes for drying.
        {kRinse, 1, kFill | kWashLeds, 0, false, 60, 0},
        {kRinse, 2, kWashPump | kHeater | kWashLeds, 0, false, 0, 60},
        {kRinse, 3, kWashPump | kWashLeds, 0, false, 300, 0},
        {kDrain, 1, drain, 0, false, 90, 0},
        // Condensation drying, then clean until the door opens.
        {kOff, 0, kDryLed, 0, false, 600, 0},
        {kOff, 0, kCleanLed, waiting | mode_flag::kCleanMemory, false, 60, 0},
    };
    restart();
}

void WashProgramme::restart() {
    index_ = 0;
    segmentStart_ = cycleStart_ = last_ = Millis{0};
    segmentStartTemperature_ = temperature_ = kRoom;
    segmentLength_ = length(segments_[0], segmentStartTemperature_);
    cycles_ = 0;
    starts_.clear();
    starts_.push_back({segmentStartTemperature_, cycleStart_, cycles_});
}

// At the start of a cycle: when the cycles already repeat and the target lies whole
// periods ahead, those periods are skipped by arithmetic instead of stepped through.
void WashProgramme::startCycle() {
    for (std::size_t i = starts_.size(); i-- > 0;) {
        if (starts_[i].temperature != segmentStartTemperature_)
            continue;
        const Millis period = cycleStart_ - starts_[i].time;
        const std::int64_t cyclesPerPeriod = cycles_ - starts_[i].cycles;
        const std::int64_t periods = (target_ - cycleStart_) / period;
        if (periods > 0) {
            cycleStart_ += period * periods;
            segmentStart_ = cycleStart_;
            cycles_ += cyclesPerPeriod * periods;
            for (auto& start : starts_) {
                start.time += period * periods;
                start.cycles += cyclesPerPeriod * periods;
            }
        }
        break;
    }
    if (starts_.size() == kCycleStartsKept)
        starts_.erase(starts_.begin());
    starts_.push_back({segmentStartTemperature_, cycleStart_, cycles_});
}

Millis WashProgramme::length(const Segment& s, double startTemperature) const {
    if (s.heatTo == 0)
        return std::chrono::seconds(s.seconds);
    const double rise = s.heatTo - startTemperature;
    if (rise <= 0)
        return Millis{0};
    return Millis(static_cast<Millis::rep>(std::ceil(rise / kHeatingRate * 1000.0)));
}

double WashProgramme::temperatureAfter(const Segment& s, double start, Millis elapsed) const {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    if (s.relays & flag::kHeater)
        return start + kHeatingRate * seconds;
    if (s.relays & flag::kFill)
        return kInletWater + (start - kInletWater) * std::exp(-seconds / kFillMixingSeconds);
    // Without heating the water only cools: colder water than the room stays as it is.
    const double floor = std::min(start, kRoom);
    const double tau = s.doorOpen ? kOpenCoolingSeconds : kClosedCoolingSeconds;
    return floor + (start - floor) * std::exp(-seconds / tau);
}

vantor::core::RegisterImage WashProgramme::step(Millis t) {
    if (t < last_)
        restart();
    last_ = t;
    target_ = t;
    while (t >= segmentStart_ + segmentLength_) {
        segmentStartTemperature_ = temperatureAfter(segments_[index_], segmentStartTemperature_, segmentLength_);
        segmentStart_ += segmentLength_;
        if (++index_ == segments_.size()) {
            index_ = 0;
            ++cycles_;
            cycleStart_ = segmentStart_;
            startCycle();
        }
        segmentLength_ = length(segments_[index_], segmentStartTemperature_);
    }
    const Segment& s = segments_[index_];
    temperature_ = temperatureAfter(s, segmentStartTemperature_, t - segmentStart_);

    vantor::core::RegisterImage image;
    const std::uint8_t out = pinsOut(s.relays);
    const std::uint8_t door = s.doorOpen ? std::uint8_t(1u << pin::kDoor) : std::uint8_t(0);
    image.portBytes = {pin::kDirs, out, std::uint8_t((out & pin::kDirs) | door)};

    const auto inCycle = t - cycleStart_;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(inCycle).count();
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(inCycle).count();
    const auto withinMinute = inCycle - std::chrono::minutes(minutes);
    auto& b = image.regBytes;
    b[0] = s.relays;
    b[1] = s.modeFlags;
    b[2] = std::uint8_t(seconds & 0xFF);
    b[3] = std::uint8_t((seconds >> 8) & 0xFF);
    b[4] = std::uint8_t(std::clamp(std::lround(temperature_), 0L, 255L));
    b[5] = std::uint8_t(s.heatTo);
    b[6] = s.mode;
    b[7] = s.subMode;
    b[8] = std::uint8_t(std::min<long long>(minutes, 255));
    b[9] = std::uint8_t(withinMinute.count() * kLoopsPerSecond / 1000);
    b[10] = std::uint8_t(cycles_ & 0xFF);  // W5 counts modulo 65536
    b[11] = std::uint8_t((cycles_ >> 8) & 0xFF);
    vantor::core::assembleWords(image);
    return image;
}

}  // namespace vantor
