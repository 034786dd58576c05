#include "register_view/flag_lamp.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace lumaret {

namespace {

QString litText(bool lit) { return lit ? QStringLiteral("lit") : QStringLiteral("not lit"); }

}  // namespace

FlagLamp::FlagLamp(int bit, const QString& name, const QRect& geometry, const QFont& font, const QColor& litColor,
                   QWidget* parent)
    : QAbstractButton(parent), litColor_(litColor) {
    setObjectName(QStringLiteral("flagLabel_%1").arg(bit));
    setText(name);
    if (name == QLatin1String("n/a"))
        setAccessibleName(QStringLiteral("flag %1, unnamed").arg(bit));
    setFont(font);
    setGeometry(geometry);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleDescription(litText(false));
    layOut();
}

void FlagLamp::setLit(bool lit) {
    if (lit == isChecked())
        return;
    // Lit, it paints its whole rectangle and the bar beneath is left alone; clear, the bar
    // shows through, also where a lit neighbour overlaps it.
    setAttribute(Qt::WA_OpaquePaintEvent, lit);
    setChecked(lit);
    setAccessibleDescription(litText(lit));
}

// Whole-pixel line tops, each line's glyphs as the toolkit lays out a wrapped text; lines
// past the lamp's height are left out.
void FlagLamp::layOut() {
    QTextLayout& layout = layout_;
    layout.setText(text());
    layout.setFont(font());
    const qreal leading = QFontMetricsF(font()).leading();
    qreal height = -leading;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width());
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();  // unrounded, as the toolkit's own wrapped text
        if (height >= this->height())
            break;
    }
    layout.endLayout();
    runs_.clear();
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        const QPointF origin((width() - line.horizontalAdvance()) / 2, 0);
        for (QGlyphRun run : line.glyphRuns()) {
            QList<QPointF> positions = run.positions();
            for (QPointF& p : positions)
                p += origin;
            run.setPositions(positions);
            runs_ << run;
        }
    }
}

void FlagLamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isChecked())
        painter.fillRect(rect(), litColor_);
    painter.setPen(Qt::black);
    // Each line centred, drawn as the toolkit draws a laid-out text.
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        line.draw(&painter, QPointF((width() - line.horizontalAdvance()) / 2, 0));
    }
}

}  // namespace lumaret
