/*
 * Turns JSON Lines text into rows for a CsvReader, which builds the plot data. feed cuts the
 * incoming bytes at newlines and passes each complete line to line(), which parses it and adds a
 * row, a port event or a skipped-line count. The first object that is no event fixes the columns
 * for the whole input. finish must come after the last feed, since it takes the line still waiting
 * without a newline.
 */
#include "json_lines_reader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <vector>

namespace vantor {

namespace {

// A value as the CSV would hold it: true/false as 1/0, null as an empty field.
std::string fieldText(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return v.toBool() ? "1" : "0";
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers lose their decimal point, so 85.0 becomes "85"; the bound keeps the cast
        // within long long. Anything else gets 17 digits, enough to read the same double back.
        if (d == std::floor(d) && std::abs(d) < 1e15)
            return std::to_string(static_cast<long long>(d));
        return QByteArray::number(d, 'g', 17).toStdString();
    }
    case QJsonValue::String:
        return v.toString().toStdString();
    default:
        return {};
    }
}

}  // namespace

JsonLinesReader::JsonLinesReader() { records_.setFormatName(QStringLiteral("JSON Lines"), QStringLiteral("JSON objects")); }

void JsonLinesReader::feed(std::string_view bytes) {
    if (tooLong_)
        return;
    pending_.append(bytes);
    // start marks the first byte not yet handed on: with "{}\n{" the line "{}" goes out, start
    // becomes 3 and "{" waits for the next feed. The views point into pending_, so it is erased
    // only after the loop.
    std::size_t start = 0;
    for (std::size_t eol; (eol = pending_.find('\n', start)) != std::string::npos; start = eol + 1)
        line(std::string_view(pending_).substr(start, eol - start));
    pending_.erase(0, start);
    // A line of megabytes is no log's; reading on would hold the whole file.
    if (pending_.size() > kMaxLine) {
        // Only the unfinished tail is measured here. From now on feed ignores its input and finish
        // fails, even if earlier lines gave records.
        tooLong_ = true;
        pending_.clear();
        pending_.shrink_to_fit();
    }
}

void JsonLinesReader::line(std::string_view text) {
    // Blank lines count too, so the number in a message matches the input.
    ++lineNumber_;
    if (lineNumber_ == 1 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    if (text.find_first_not_of(" \t\r") == std::string_view::npos)
        return;  // a blank line
    QJsonParseError problem;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())),
                                                      &problem);
    // Also true of text that failed to parse, which leaves an empty document.
    if (!doc.isObject()) {
        if (notObjects_++ == 0)
            firstProblem_ = QStringLiteral("line %1: %2")
                                .arg(lineNumber_)
                                .arg(problem.error == QJsonParseError::NoError ? QStringLiteral("not an object")
                                                                               : problem.errorString());
        return;
    }
    const QJsonObject object = doc.object();
    // vantor-log's port events among the records are no packet; a gap and its resume are a
    // gap in the timeline.
    if (object.contains(QLatin1String("event"))) {
        // Events return before the columns are set, so one on the first line cannot become the
        // header.
        const QString what = object.value(QLatin1String("event")).toString();
        if (what == QLatin1String("gap") || what == QLatin1String("resume"))
            records_.portEvent(what == QLatin1String("resume"),
                               object.value(QLatin1String("local time")).toString().toStdString(),
                               object.value(QLatin1String("time")).toString().toStdString());
        return;
    }
    if (!haveKeys_) {
        haveKeys_ = true;
        keys_ = object.keys();
        std::vector<std::string> names;
        for (const QString& k : keys_)
            names.push_back(k.toStdString());
        records_.record(std::vector<std::string_view>(names.begin(), names.end()), true);
    }
    std::vector<std::string> values;
    values.reserve(static_cast<std::size_t>(keys_.size()));
    // Values follow the order of the first object's keys. A key this object lacks gives an empty
    // field, and one the first object lacked is dropped.
    for (const QString& k : keys_)
        values.push_back(fieldText(object.value(k)));
    records_.record(std::vector<std::string_view>(values.begin(), values.end()), true);
}

bool JsonLinesReader::finish(PlotData& data, QString& error, QStringList& warnings) {
    if (tooLong_) {
        error = QStringLiteral("read as JSON Lines: a line runs on for more than %1 MiB").arg(kMaxLine >> 20);
        return false;
    }
    if (!pending_.empty()) {
        line(pending_);
        pending_.clear();
    }
    if (!haveKeys_) {
        error = QStringLiteral("read as JSON Lines: no line holds a JSON object (%1)").arg(firstProblem_);
        return false;
    }
    if (notObjects_ > 0)
        warnings
            << QStringLiteral("%1 lines that are no JSON object were skipped (first, %2)").arg(notObjects_).arg(firstProblem_);
    return records_.finish(data, error, warnings);
}

}  // namespace vantor
