// shot_diff BEFORE.png AFTER.png DIFF.png [BOXES.txt [SCALE]]: compares two window shots
// (bench/window_shot) pixel by pixel. DIFF.png shows the after shot faded, with every
// differing pixel in red. With the captions' boxes (window_shot's OUT_PREFIX-boxes.txt, in
// logical pixels, times SCALE), prints for each caption that differs how many of its pixels
// differ and how far the farthest lies from an edge of ink (a pixel of text next to one of
// background). Exit status 0 when the shots have the same size, 1 otherwise, 2 on bad use.
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QRect>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

// The colour most of a box's pixels have: its background.
QRgb commonColour(const QImage& image, const QRect& box) {
    QMap<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: shot_diff BEFORE.png AFTER.png DIFF.png [BOXES.txt [SCALE]]\n");
        return 2;
    }
    const QImage before = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage after = QImage(QString::fromLocal8Bit(argv[2])).convertToFormat(QImage::Format_RGB32);
    if (before.isNull() || after.isNull()) {
        std::fprintf(stderr, "shot_diff: cannot read the shots\n");
        return 2;
    }
    if (before.size() != after.size()) {
        std::printf("sizes differ: %dx%d and %dx%d\n", before.width(), before.height(), after.width(), after.height());
        return 1;
    }
    QImage diff(after.size(), QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            const bool same = before.pixel(x, y) == after.pixel(x, y);
            differing += !same;
            const QColor c(after.pixel(x, y));
            diff.setPixel(x, y, same ? qRgb(200 + c.red() / 5, 200 + c.green() / 5, 200 + c.blue() / 5) : qRgb(255, 0, 0));
        }
    if (!diff.save(QString::fromLocal8Bit(argv[3])))
        return 2;
    std::printf("%d of %d pixels differ\n", differing, int(after.width() * after.height()));
    if (argc < 5)
        return 0;

    QFile file(QString::fromLocal8Bit(argv[4]));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 2;
    const int scale = argc > 5 ? std::max(1, atoi(argv[5])) : 1;
    QTextStream in(&file);
    double worstShare = 0;
    int worstDistance = 0;
    while (!in.atEnd()) {
        QString name;
        int x = 0, y = 0, w = 0, h = 0;
        in >> name >> x >> y >> w >> h;
        if (name.isEmpty() || w <= 0 || h <= 0)
            continue;
        const QRect box = QRect(x * scale, y * scale, w * scale, h * scale) & after.rect();
        if (box.isEmpty())
            continue;
        // Ink: a pixel off the box's background in either shot; its edge, ink beside background.
        const QRgb back = commonColour(before, box);
        auto ink = [&](int px, int py) {
            return box.contains(px, py) && (before.pixel(px, py) != back || after.pixel(px, py) != back);
        };
        auto edge = [&](int px, int py) {
            if (!ink(px, py))
                return false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (box.contains(px + dx, py + dy) && !ink(px + dx, py + dy))
                        return true;
            return false;
        };
        int count = 0, farthest = 0;
        for (int py = box.top(); py <= box.bottom(); ++py)
            for (int px = box.left(); px <= box.right(); ++px) {
                if (before.pixel(px, py) == after.pixel(px, py))
                    continue;
                ++count;
                int d = 0;
                for (; d < 8; ++d) {
                    bool near = false;
                    for (int dy = -d; dy <= d && !near; ++dy)
                        for (int dx = -d; dx <= d && !near; ++dx)
                            near = edge(px + dx, py + dy);
                    if (near)
                        break;
                }
                farthest = std::max(farthest, d);
            }
        if (count == 0)
            continue;
        const double share = 100.0 * count / (box.width() * box.height());
        worstShare = std::max(worstShare, share);
        worstDistance = std::max(worstDistance, farthest);
        std::printf("  %-22s %4d of %5d pixels (%.2f%%), farthest %d px from an edge of ink\n", qPrintable(name), count,
                    box.width() * box.height(), share, farthest);
    }
    std::printf("worst caption: %.2f%% of its pixels; farthest from an edge of ink: %d px\n", worstShare, worstDistance);
    return 0;
}
