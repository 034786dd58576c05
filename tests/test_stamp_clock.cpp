// The records' time fields formatted once a second and completed with the milliseconds'
// digits: the same bytes as QDateTime's formatting, across seconds, days, years, daylight
// saving changes in named zones (TZ) and negative offsets, alone and in whole records.
#include "decoder.h"
#include "record_formatter.h"
#include "stamp_clock.h"
#include "timed_capture.h"

#include <QDateTime>
#include <QTest>

#include <cstdlib>
#include <ctime>
#include <set>

namespace {

// What QDateTime makes of utcMicros in the zone utcOffsetSeconds east of UTC.
vantor::Stamp reference(std::int64_t utcMicros, int utcOffsetSeconds) {
    const std::int64_t ms = utcMicros >= 0 ? utcMicros / 1000 : -((-utcMicros + 999) / 1000);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, utcOffsetSeconds);
    const int minutes = std::abs(utcOffsetSeconds) / 60;
    const QString zone = QStringLiteral("%1%2:%3")
                             .arg(utcOffsetSeconds < 0 ? '-' : '+')
                             .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                             .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return {when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString(),
            (when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + zone).toStdString()};
}

std::int64_t utcMicrosOf(const char* iso) {
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    return t.toMSecsSinceEpoch() * 1000;
}

void setZone(const QByteArray& zone) {
    qputenv("TZ", zone);
    tzset();
}

}  // namespace

class TestStampClock : public QObject {
    Q_OBJECT

private slots:
    void cleanupTestCase() {
        qunsetenv("TZ");
        tzset();
    }

    void sameAsQDateTime_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QByteArray>("from");  // UTC, ISO 8601
        QTest::addColumn<qint64>("stepMicros");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("offsets");  // how many offsets the zone has over the steps

        QTest::newRow("Berlin, summer time begins")
            << QByteArray("Europe/Berlin") << QByteArray("2026-03-29T00:59:58.500Z") << qint64(125'000) << 40 << 2;
        QTest::newRow("Berlin, summer time ends")
            << QByteArray("Europe/Berlin") << QByteArray("2026-10-25T00:59:59.000Z") << qint64(61'000) << 40 << 2;
        QTest::newRow("New York, daylight time begins")
            << QByteArray("America/New_York") << QByteArray("2026-03-08T06:59:59.000Z") << qint64(77'000) << 30 << 2;
        QTest::newRow("New York, daylight time ends")
            << QByteArray("America/New_York") << QByteArray("2026-11-01T05:59:59.200Z") << qint64(99'999) << 30 << 2;
        QTest::newRow("Lord Howe, half an hour back")
            << QByteArray("Australia/Lord_Howe") << QByteArray("2026-04-04T14:59:59.000Z") << qint64(250'000) << 12 << 2;
        QTest::newRow("UTC, the year changes")
            << QByteArray("UTC") << QByteArray("2026-12-31T23:59:59.990Z") << qint64(1'000) << 30 << 1;
        QTest::newRow("Sao Paulo, the year changes at -03:00")
            << QByteArray("America/Sao_Paulo") << QByteArray("2027-01-01T02:59:59.900Z") << qint64(7'000) << 40 << 1;
        QTest::newRow("Honolulu, a day ends at -10:00")
            << QByteArray("Pacific/Honolulu") << QByteArray("2026-06-16T09:59:58.000Z") << qint64(333'333) << 12 << 1;
        QTest::newRow("Kolkata, a leap day at +05:30")
            << QByteArray("Asia/Kolkata") << QByteArray("2028-02-28T18:29:59.000Z") << qint64(200'000) << 10 << 1;
        QTest::newRow("Kathmandu, +05:45") << QByteArray("Asia/Kathmandu") << QByteArray("2026-07-01T18:14:59.500Z")
                                           << qint64(100'000) << 10 << 1;
        QTest::newRow("UTC, microseconds within a millisecond")
            << QByteArray("UTC") << QByteArray("2026-05-05T12:00:00.998Z") << qint64(123) << 40 << 1;
        QTest::newRow("UTC, before 1970") << QByteArray("UTC") << QByteArray("1969-12-31T23:59:59.000Z") << qint64(199'999)
                                          << 12 << 1;
        QTest::newRow("Berlin, a second at a time over midnight")
            << QByteArray("Europe/Berlin") << QByteArray("2026-01-31T22:59:57.123Z") << qint64(1'000'000) << 6 << 1;
        QTest::newRow("Chatham, +13:45 over a year")
            << QByteArray("Pacific/Chatham") << QByteArray("2026-12-31T10:14:59.500Z") << qint64(250'000) << 6 << 1;
    }
    void sameAsQDateTime() {
        QFETCH(QByteArray, zone);
        QFETCH(QByteArray, from);
        QFETCH(qint64, stepMicros);
        QFETCH(int, steps);
        QFETCH(int, offsets);
        setZone(zone);
        vantor::StampClock clock;
        vantor::RecordFormatter csv(vantor::OutputFormat::Csv), json(vantor::OutputFormat::JsonLines);
        vantor::RecordFormatter csvReference(vantor::OutputFormat::Csv), jsonReference(vantor::OutputFormat::JsonLines);
        vantor::core::RegisterImage image;
        image.regWords[0] = 0x1234;
        std::set<int> seen;
        int reformatted = 0;
        const std::int64_t start = utcMicrosOf(from.constData());
        for (int k = 0; k < steps; ++k) {
            const std::int64_t t = start + k * stepMicros;
            const int offset = vantor::core::utcOffsetAt(t);
            seen.insert(offset);
            const vantor::Stamp expected = reference(t, offset);
            const vantor::Stamp& got = clock.at(t, offset);
            reformatted += clock.millisOnly() ? 0 : 1;
            QCOMPARE(QByteArray::fromStdString(got.time), QByteArray::fromStdString(expected.time));
            QCOMPARE(QByteArray::fromStdString(got.localTime), QByteArray::fromStdString(expected.localTime));

            // In whole records, after the records of the times before.
            for (auto [fast, slow] : {std::pair{&csv, &csvReference}, std::pair{&json, &jsonReference}}) {
                vantor::RecordBuffer a, b;
                QCOMPARE(QByteArray::fromStdString(fast->setStampAt(t, offset).localTime),
                         QByteArray::fromStdString(expected.localTime));
                slow->setStamp(expected);
                fast->appendAt(a, image, k);
                slow->appendAt(b, image, k);
                QCOMPARE(QByteArray(a.view().data(), qsizetype(a.view().size())),
                         QByteArray(b.view().data(), qsizetype(b.view().size())));
            }
        }
        // The zone did change where the row says, so the offsets were tried.
        QCOMPARE(int(seen.size()), offsets);
        // Whole seconds were formatted only when the second or the offset changed.
        if (stepMicros < 500'000)
            QVERIFY2(reformatted < steps, "every stamp was formatted whole");
    }

    // A record stamped whole after ones completed from digits takes the whole new stamp.
    void wholeStampAfterDigits() {
        vantor::RecordFormatter csv(vantor::OutputFormat::Csv);
        vantor::core::RegisterImage image;
        const std::int64_t t = utcMicrosOf("2026-05-05T12:00:00.100Z");
        csv.setStampAt(t, 3600);
        csv.setStampAt(t + 200'000, 3600);
        csv.setStamp(vantor::Stamp{"x", "y"});
        csv.setStampAt(t + 400'000, 3600);
        vantor::RecordBuffer a, b;
        csv.appendAt(a, image, -1);
        vantor::RecordFormatter fresh(vantor::OutputFormat::Csv);
        fresh.setStamp(reference(t + 400'000, 3600));
        fresh.appendAt(b, image, -1);
        QCOMPARE(QByteArray(a.view().data(), qsizetype(a.view().size())),
                 QByteArray(b.view().data(), qsizetype(b.view().size())));
    }
};

QTEST_GUILESS_MAIN(TestStampClock)
#include "test_stamp_clock.moc"
