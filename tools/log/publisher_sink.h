// A live log published on a broker (--publish): the bytes as read, the records the publisher
// makes of them, the state's changes and the line's events (see RecordPublisher).
#pragma once

#include "packet_sink.h"
#include "record_publisher.h"

#include <memory>
#include <string_view>

namespace vantor {

class PublisherSink : public PacketSink {
public:
    explicit PublisherSink(std::unique_ptr<RecordPublisher> publisher) : publisher_(std::move(publisher)) {}

    RecordPublisher& publisher() { return *publisher_; }

    bool wantsStateEvents() const override { return true; }
    void take(const PacketBatch& batch) override;
    void lineLost() override { publisher_->lineLost(); }
    void event(std::string_view line) override { publisher_->publishEvent(line); }
    void close() override;

private:
    std::unique_ptr<RecordPublisher> publisher_;
};

}  // namespace vantor
