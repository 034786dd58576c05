// A panel of the monitor's window (the register panel, the flag bar): its back colour and
// the filled bands, outlined in black, that lie beneath its captions. A group box that draws
// no frame, so that a screen reader finds a named group of what it holds.
#pragma once

#include <QColor>
#include <QGroupBox>

#include <vector>

namespace lumaret {

class Panel : public QGroupBox {
    Q_OBJECT
public:
    Panel(const QString& name, const QRect& geometry, const QColor& back, QWidget* parent);

    struct Band {
        QRect geometry;
        QColor fill;
    };
    void addBand(const QRect& geometry, const QColor& fill);
    const std::vector<Band>& bands() const { return bands_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Band> bands_;
};

}  // namespace lumaret
