// vantor-log's JSON Lines for the timeline: each object's keys taken as the CSV's column
// names, so both read alike and by name, whichever keys a version wrote.
#pragma once

#include "plot_load.h"

#include <QString>
#include <QStringList>

#include <string>
#include <string_view>

namespace vantor {

class JsonLinesReader {
public:
    JsonLinesReader();

    void feed(std::string_view bytes);
    // Fills data. False with a message in error when nothing could be read.
    bool finish(PlotData& data, QString& error, QStringList& warnings);

private:
    void line(std::string_view text);

    static constexpr std::size_t kMaxLine = 4u << 20;
    CsvReader records_;
    std::string pending_;
    bool tooLong_ = false;
    bool haveKeys_ = false;
    QStringList keys_;  // the first object's, in order: the columns
    std::size_t notObjects_ = 0;
    QString firstProblem_;
    std::size_t lineNumber_ = 0;
};

}  // namespace vantor
