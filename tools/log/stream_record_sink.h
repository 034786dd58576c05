// The records of a capture read to its end, and their state's events: written after every
// read, so a slow pipe shows them as they arrive, each write ending at a whole record. The reader of the records going away
// ends the log as it ends any Unix filter; a write that fails ends it with the reason.
#pragma once

#include "packet_sink.h"
#include "record_formatter.h"

#include <QString>

namespace vantor {

class StreamRecordSink : public PacketSink {
public:
    // eventsFd -1: no events.
    StreamRecordSink(OutputFormat format, int recordsFd, int eventsFd);

    bool wantsStateEvents() const override { return eventsFd_ >= 0; }
    void begin() override;
    void take(const PacketBatch& batch) override;
    bool stopsRun() const override { return readerGone_ || !error_.isEmpty(); }

    bool readerGone() const { return readerGone_; }
    // Why a write failed, else empty.
    const QString& error() const { return error_; }

private:
    bool writeRecords(std::string_view records);

    OutputFormat format_;
    int recordsFd_;
    int eventsFd_;
    bool readerGone_ = false;
    QString error_;
};

}  // namespace vantor
