/*
 * Builds a JUnit XML document in memory from suites of judged cases. One pass over the suites sums
 * the totals that the root element carries, and a second writes each suite with its cases nested
 * inside. Text that comes from the caller passes through xmlSafe first; escaping of markup is left
 * to the stream writer.
 */
#include "junit_report.h"

#include <QXmlStreamWriter>

namespace vantor {

namespace {

// XML 1.0 allows no control characters but tab and the line ends; a file name or a value
// from a damaged run must not make the document unreadable.
QString xmlSafe(const QString& text) {
    QString safe = text;
    // A QChar is one UTF-16 unit. A character stored as two surrogates matches none of these tests
    // and passes whole. Replacement is one for one, so the length stays the same.
    for (QChar& c : safe)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r')) ||
            c.unicode() == 0xFFFE || c.unicode() == 0xFFFF)
            c = QChar(0xFFFD);
    return safe;
}

int failures(const JunitSuite& suite) {
    int n = 0;
    for (const JunitCase& c : suite.cases)
        n += c.failed ? 1 : 0;
    return n;
}

}  // namespace

QByteArray junitXml(const QString& name, const std::vector<JunitSuite>& suites) {
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    // Attributes must be written before any child element, so the totals are needed before the
    // first suite. Suites of 3 and 2 cases with one failure each give tests 5, failures 2.
    int tests = 0, failed = 0;
    for (const JunitSuite& s : suites) {
        tests += int(s.cases.size());
        failed += failures(s);
    }
    w.writeStartElement(QStringLiteral("testsuites"));
    w.writeAttribute(QStringLiteral("name"), xmlSafe(name));
    w.writeAttribute(QStringLiteral("tests"), QString::number(tests));
    w.writeAttribute(QStringLiteral("failures"), QString::number(failed));
    w.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
    for (const JunitSuite& s : suites) {
        w.writeStartElement(QStringLiteral("testsuite"));
        w.writeAttribute(QStringLiteral("name"), xmlSafe(s.name));
        w.writeAttribute(QStringLiteral("tests"), QString::number(s.cases.size()));
        w.writeAttribute(QStringLiteral("failures"), QString::number(failures(s)));
        // A case is either failed or not, so there is nothing to count as an error or as skipped.
        w.writeAttribute(QStringLiteral("errors"), QStringLiteral("0"));
        w.writeAttribute(QStringLiteral("skipped"), QStringLiteral("0"));
        for (const JunitCase& c : s.cases) {
            w.writeStartElement(QStringLiteral("testcase"));
            w.writeAttribute(QStringLiteral("name"), xmlSafe(c.name));
            w.writeAttribute(QStringLiteral("classname"), xmlSafe(c.className));
            // JunitCase carries no duration.
            w.writeAttribute(QStringLiteral("time"), QStringLiteral("0"));
            // A case without a failure element reads as passed.
            if (c.failed) {
                w.writeStartElement(QStringLiteral("failure"));
                w.writeAttribute(QStringLiteral("message"), xmlSafe(c.failureMessage));
                w.writeAttribute(QStringLiteral("type"), QStringLiteral("failure"));
                w.writeCharacters(xmlSafe(c.failureText));
                w.writeEndElement();
            }
            // Written whether or not the case failed, so notes on a passed case are kept too.
            if (!c.output.isEmpty())
                w.writeTextElement(QStringLiteral("system-out"), xmlSafe(c.output));
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return xml;
}

}  // namespace vantor
