// A rig's timeline for its page: the drawing vantor-plot makes of a records file, as SVG
// in memory.
#pragma once

#include <QByteArray>
#include <QString>

namespace vantor {

class LabTimeline {
public:
    static constexpr int kWidth = 1400;
    static constexpr int kHeight = 900;
    // The timeline of the records in path, titled; false with why in error when the file
    // holds nothing to draw.
    static bool svg(const QString& path, const QString& title, QByteArray& out, QString& error);
};

}  // namespace vantor
