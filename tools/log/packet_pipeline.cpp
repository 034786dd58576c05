#include "packet_pipeline.h"

#include <algorithm>

namespace vantor {

PacketPipeline::PacketPipeline(OutputFormat format, bool lineTime, std::size_t reserve) : format_(format), lineTime_(lineTime) {
    if (reserve > 0)
        out_.reserve(reserve);
    newLog();
}

void PacketPipeline::addSink(std::unique_ptr<PacketSink> sink) {
    // The state's changes follow the whole run, across its gaps, so a change while the line
    // was away is told at the first packet after the return.
    if (sink->wantsStateEvents() && !deriveStateEvents_) {
        deriveStateEvents_ = true;
        log_->setStateEvents(&stateEvents_);
    }
    sinks_.push_back(std::move(sink));
}

// Made anew after each gap: a packet the loss cut short must not take its missing bytes from
// the first packet after the return.
void PacketPipeline::newLog() {
    if (log_)
        packets_ += log_->packets();
    log_ = std::make_unique<PacketLog>(format_, lineTime_);
    if (timed_)
        log_->setTimed(timed_->utcMicros, timed_->utcOffsetSeconds);
    if (deriveStateEvents_)
        log_->setStateEvents(&stateEvents_);
    log_->setRules(judge_);
    fed_ = 0;
}

void PacketPipeline::setRules(LiveRuleJudge* judge) {
    judge_ = judge;
    log_->setRules(judge);
}

void PacketPipeline::endRules() {
    if (judge_)
        judge_->end();
}

void PacketPipeline::setTimed(const vantor::core::CaptureStart& start) {
    timed_ = start;
    log_->setTimed(start.utcMicros, start.utcOffsetSeconds);
}

bool PacketPipeline::begin() {
    for (const auto& sink : sinks_)
        sink->begin();
    return !stopped();
}

bool PacketPipeline::take(std::string_view bytes, std::int64_t utcMicros) {
    const std::uint64_t fedBefore = fed_;
    fed_ += bytes.size();
    PacketBatch batch;
    batch.bytes = bytes;
    batch.utcMicros = utcMicros;
    const int made = log_->feedTimed(bytes, utcMicros, out_);
    batch.packets = std::size_t(made);
    batch.cut = made == 0 ? bytes.size()
                          : std::size_t(std::clamp<std::uint64_t>(log_->lastPacketEnd(), fedBefore, fed_) - fedBefore);
    return hand(batch);
}

void PacketPipeline::feedPlain(std::string_view bytes) {
    // Plain bytes carry no time: their records leave `time` empty, as `local time`.
    pending_ += std::size_t(log_->feed(bytes, Stamp{}, out_));
}

void PacketPipeline::feedTimed(std::string_view bytes, std::int64_t utcMicros) {
    pending_ += std::size_t(log_->feedTimed(bytes, utcMicros, out_));
}

void PacketPipeline::flushTimed() { pending_ += std::size_t(log_->flushTimed(out_)); }

bool PacketPipeline::deliver() { return hand(PacketBatch{}); }

bool PacketPipeline::lineLost() {
    decodeLast();
    // What the rules followed is cut off: a violation ends at the last packet before the gap.
    if (judge_)
        judge_->gap();
    const bool going = hand(PacketBatch{});
    newLog();
    for (const auto& sink : sinks_)
        sink->lineLost();
    return going;
}

bool PacketPipeline::event(std::string_view line) {
    for (const auto& sink : sinks_)
        sink->event(line);
    return !stopped();
}

void PacketPipeline::decodeLast() { pending_ += std::size_t(log_->finish(Stamp{}, out_)); }

bool PacketPipeline::finish() {
    decodeLast();
    endRules();
    return hand(PacketBatch{});
}

void PacketPipeline::close() {
    for (const auto& sink : sinks_)
        sink->close();
}

bool PacketPipeline::hand(const PacketBatch& batch) {
    PacketBatch full = batch;
    full.packets = pending_ + std::size_t(batch.packets);
    full.records = out_.view();
    full.stateEvents = stateEvents_.records();
    if (judge_ && !judge_->violations().empty())
        full.violations = &judge_->violations();
    if (!started_ && full.packets > 0) {
        started_ = true;
        for (const auto& sink : sinks_)
            sink->start();
    }
    for (const auto& sink : sinks_)
        sink->take(full);
    out_.clear();
    stateEvents_.records().clear();
    if (judge_)
        judge_->violations().clear();
    pending_ = 0;
    return !stopped();
}

bool PacketPipeline::stopped() const {
    return std::any_of(sinks_.begin(), sinks_.end(), [](const auto& sink) { return sink->stopsRun(); });
}

}  // namespace vantor
