// One rig's records in a collection: appended to what an earlier collection wrote (the header
// only in a new file), and rotated as a local log is. A file that cannot be written costs that
// rig alone.
#pragma once

#include "output_file.h"
#include "record_formatter.h"
#include "rotated_name.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string_view>

namespace vantor {

class RigFileSink {
public:
    // stem: the rig's files' name in dir. writeFailed: told when a write failed and the
    // records stop.
    RigFileSink(const QString& dir, const QString& stem, OutputFormat format, RotationLimits limits,
                std::function<void()> writeFailed);
    ~RigFileSink();
    RigFileSink(const RigFileSink&) = delete;
    RigFileSink& operator=(const RigFileSink&) = delete;

    // The first file, or the next one of a rotation; false, with a message, when it cannot
    // be opened: the records stop.
    bool open(std::int64_t utcMicros);
    // The next file when the current one holds enough or has run long enough; false when it
    // cannot be opened.
    bool rotateIfDue(std::int64_t utcMicros);
    // Records and events, whole lines; false when they were not written.
    bool write(std::string_view text);
    void close();
    // The records are not written any more; stop() says so for a reason of the caller's.
    bool stopped() const { return stopped_; }
    void stop() { stopped_ = true; }

    const QString& recordsName() const { return records_.name; }
    // The file being written, and its size.
    const QString& fileName() const { return fileName_; }
    std::int64_t fileSize() const { return fileSize_; }

private:
    QString dir_;
    QString stem_;
    OutputFormat format_;
    RotationLimits limits_;
    std::function<void()> writeFailed_;
    OutputFile records_;
    QString fileName_;  // the one being written, so that the next rotation's is never the same
    std::int64_t fileStart_ = 0;
    std::int64_t fileBytes_ = 0;  // written to it by this collector, for the rotation
    std::int64_t fileSize_ = 0;
    bool stopped_ = false;
};

}  // namespace vantor
