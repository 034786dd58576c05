// One flag of the flag bar: its name, wrapped onto two lines where it needs them, on the
// bar while the flag is clear and on its lit colour while it is set. It is a checkable
// button that the user cannot toggle, so assistive technology reads it as a check box,
// checked while lit, and its description says "lit" or "not lit".
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QGlyphRun>
#include <QTextLayout>

namespace lumaret {

class FlagLamp : public QAbstractButton {
    Q_OBJECT
public:
    // bit: its place in W0, read as its name when it has none ("n/a").
    FlagLamp(int bit, const QString& name, const QRect& geometry, const QFont& font, const QColor& litColor, QWidget* parent);

    void setLit(bool lit);
    bool isLit() const { return isChecked(); }
    // The lines as they are drawn, in the lamp's coordinates.
    QList<QGlyphRun> glyphRuns() const { return runs_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Only the status panel lights it.
    void nextCheckState() override {}

private:
    // The lines, from the top, each centred.
    void layOut();

    QColor litColor_;
    QTextLayout layout_;
    QList<QGlyphRun> runs_;
};

}  // namespace lumaret
