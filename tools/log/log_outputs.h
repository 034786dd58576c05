// Live logging's two outputs, the records and the raw copy. When one of them cannot be
// written any more (its disk is full), the other goes on: the raw copy is the ground truth,
// and a full disk under the records must not cost it. Each failure is told once, with what
// stopped and where. A file that held something before the run (see Replace::WhenWritten)
// takes nothing until start(): what is written meanwhile waits here, so a run that ends before
// its first packet leaves the file whole.
#pragma once

#include "output_file.h"

#include <QString>

#include <string>
#include <string_view>

namespace vantor {

class LogOutputs {
public:
    // raw.fd -1: no raw copy.
    LogOutputs(OutputFile records, OutputFile raw) : records_(std::move(records)), raw_(std::move(raw)) {}

    void writeRecords(std::string_view data);
    void writeRaw(std::string_view data);
    // The run has a packet: held files are emptied and take what waited. A held file whose
    // waiting bytes pass kHeldBytes starts by itself.
    void start();

    // The reader of the records went away (a closed pipe): the run ends quietly.
    bool readerGone() const { return readerGone_; }
    // Some output stopped on an error.
    bool failed() const { return failed_; }
    // Whether each output is still written (not stopped, not absent).
    bool writingRecords() const { return records_.fd >= 0 && !readerGone_; }
    bool writingRaw() const { return raw_.fd >= 0; }
    // Goes on in the next file of a rotation: the finished one is closed. A next file that
    // could not be opened (fd -1, error says why) stops that output, as a full disk does.
    void switchRecords(OutputFile next, const QString& error);
    void switchRaw(OutputFile next, const QString& error);

    // Nothing is left to write to: the run ends.
    bool finished() const { return readerGone_ || (records_.fd < 0 && raw_.fd < 0); }

private:
    // Writes data to file, or keeps it in held while the file waits; false with errno set.
    bool put(OutputFile& file, std::string& held, std::string_view data, WholeRecords whole);
    // Empties a held file and writes what waited; false with errno set.
    static bool release(OutputFile& file, std::string& held, WholeRecords whole);
    void stop(OutputFile& stopped, const char* what, const OutputFile& other, const char* otherWhat, const char* goes);
    void refused(OutputFile& stopped, const char* what, const QString& error, const OutputFile& other, const char* otherWhat,
                 const char* goes);

    OutputFile records_;
    OutputFile raw_;
    std::string heldRecords_;
    std::string heldRaw_;
    bool started_ = false;
    bool readerGone_ = false;
    bool failed_ = false;
};

}  // namespace vantor
