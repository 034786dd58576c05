// What the toolkit alone costs for the least a monitor does per packet: one small square of a
// window repainted, in a window of the monitor's size. The benchmarks run it beside the
// monitor, so that a figure of the monitor's can be read against the platform's own.
#pragma once

#include <QPainter>
#include <QTest>
#include <QWidget>

namespace bench {

class Square : public QWidget {
public:
    static constexpr int kSide = 8;

    explicit Square(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(100, 100, kSide, kSide);
    }
    // Another colour: a repaint of the square and nothing else.
    void next() {
        ++shown_;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), (shown_ & 1) ? Qt::cyan : Qt::white);
    }

private:
    long shown_ = 0;
};

// A window holding the square, shown at the monitor's size.
struct FloorWindow {
    QWidget window;
    Square* square = new Square(&window);

    bool show(const QSize& size) {
        window.resize(size);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

}  // namespace bench
