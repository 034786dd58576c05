// Lumaret's window on the screen it opens on: it starts no larger than the screen's free area,
// the status line stays in view, and where the register view cannot fit, scroll bars reach
// every row of it. Run on the plain offscreen screen and, scaled by two, on a 1280 x 1024 one.
#include "register_view/caption.h"
#include "status_line.h"
#include "ui_driver.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStatusBar>

using namespace testing;

class TestWindowFit : public testing::WindowTest {
    Q_OBJECT

private slots:
    void init() { fresh(); }
    void cleanup() { tearDown(); }

    void fitsTheScreen() {
        lumaret::DebugViewWindow& w = start();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect free = w.screen()->availableGeometry();
        QVERIFY2(w.frameGeometry().width() <= free.width() && w.frameGeometry().height() <= free.height(),
                 qPrintable(QStringLiteral("window %1 x %2 on a free area of %3 x %4")
                                .arg(w.frameGeometry().width())
                                .arg(w.frameGeometry().height())
                                .arg(free.width())
                                .arg(free.height())));

        // The status line is whole inside the window.
        const auto* line = w.findChild<lumaret::StatusLine*>(QStringLiteral("statusLine"));
        QVERIFY(line && line->isVisible());
        QVERIFY(w.rect().contains(QRect(line->mapTo(&w, QPoint(0, 0)), line->size())));

        auto* area = w.findChild<QScrollArea*>(QStringLiteral("viewScrollArea"));
        QVERIFY(area);
        QWidget* view = area->widget();
        QVERIFY(view);
        const bool fits = area->viewport()->width() >= view->width() && area->viewport()->height() >= view->height();
        if (qEnvironmentVariableIsSet("WINDOW_FIT_SMALL_SCREEN"))
            QVERIFY2(!fits, "the screen is large enough for the whole view");
        QCOMPARE(area->verticalScrollBar()->isVisible(), area->viewport()->height() < view->height());
        QCOMPARE(area->horizontalScrollBar()->isVisible(), area->viewport()->width() < view->width());
        // Wide enough for the view beside a vertical scroll bar: no horizontal one.
        if (free.width() >= view->width() + 2 * w.style()->pixelMetric(QStyle::PM_ScrollBarExtent))
            QVERIFY(!area->horizontalScrollBar()->isVisible());

        // Every caption is seen whole in the viewport at some place of the scroll bar, stepped
        // by clicks on its lower arrow.
        QSet<QString> seen;
        const QList<lumaret::Caption*> captions = view->findChildren<lumaret::Caption*>();
        QVERIFY(captions.size() > 50);
        auto look = [&] {
            const QRect shown = area->viewport()->rect();
            for (const lumaret::Caption* c : captions) {
                // The part of its box inside the view (a name may start left of it).
                const QRect inView = QRect(c->mapTo(view, c->box().topLeft()), c->box().size()) & view->rect();
                if (c->isVisible() && shown.contains(inView.translated(view->mapTo(area->viewport(), QPoint(0, 0)))))
                    seen.insert(c->objectName());
            }
        };
        look();
        QScrollBar* bar = area->verticalScrollBar();
        for (int guard = 0; guard < 200 && bar->isVisible() && bar->value() < bar->maximum(); ++guard) {
            const int before = bar->value();
            QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - bar->width() / 2));
            QTRY_VERIFY(bar->value() > before);
            look();
        }
        QStringList missing;
        for (const lumaret::Caption* c : captions)
            if (c->isVisible() && !seen.contains(c->objectName()))
                missing << c->objectName();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(TestWindowFit)
#include "test_window_fit.moc"
