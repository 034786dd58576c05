// The one reading of source and destination addresses: what each form means, and a clear
// message for each malformed one.
#include <QTest>

#include "source_address.h"

using vantor::core::parseSourceAddress;
using vantor::core::SourceAddress;
using vantor::core::TopicUse;
using Kind = SourceAddress::Kind;

Q_DECLARE_METATYPE(SourceAddress::Kind)
Q_DECLARE_METATYPE(vantor::core::TopicUse)

class TestSourceAddress : public QObject {
    Q_OBJECT

private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
};

void TestSourceAddress::accepted_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<TopicUse>("use");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("topicOrPath");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("shown");

    const auto sub = TopicUse::Subscribe;
    const auto pub = TopicUse::Publish;
    QTest::newRow("file") << "run.cap" << sub << Kind::File << "" << 0 << "run.cap" << false << "run.cap";
    QTest::newRow("stdin") << "-" << sub << Kind::File << "" << 0 << "-" << false << "-";
    QTest::newRow("path with colon") << "/tmp/a:b" << sub << Kind::File << "" << 0 << "/tmp/a:b" << false << "/tmp/a:b";
    QTest::newRow("relative path that looks like a scheme")
        << "./tcp://x" << sub << Kind::File << "" << 0 << "./tcp://x" << false << "./tcp://x";
    QTest::newRow("tcp") << "tcp://rig7.lab:3001" << sub << Kind::Tcp << "rig7.lab" << 3001 << "" << false
                         << "tcp://rig7.lab:3001";
    QTest::newRow("tcp trailing slash") << "tcp://127.0.0.1:3001/" << sub << Kind::Tcp << "127.0.0.1" << 3001 << "" << false
                                        << "tcp://127.0.0.1:3001";
    QTest::newRow("tcp upper-case scheme") << "TCP://h:1" << sub << Kind::Tcp << "h" << 1 << "" << false << "tcp://h:1";
    QTest::newRow("tcp ipv6") << "tcp://[::1]:65535" << sub << Kind::Tcp << "::1" << 65535 << "" << false
                              << "tcp://[::1]:65535";
    QTest::newRow("rfc2217") << "rfc2217://rig7.lab:3002" << sub << Kind::Rfc2217 << "rig7.lab" << 3002 << "" << false
                             << "rfc2217://rig7.lab:3002";
    QTest::newRow("rfc2217 upper-case, trailing slash") << "RFC2217://127.0.0.1:2001/" << sub << Kind::Rfc2217 << "127.0.0.1"
                                                        << 2001 << "" << false << "rfc2217://127.0.0.1:2001";
    QTest::newRow("rfc2217 ipv6") << "rfc2217://[fe80::1]:1" << sub << Kind::Rfc2217 << "fe80::1" << 1 << "" << false
                                  << "rfc2217://[fe80::1]:1";
    QTest::newRow("mqtt default port") << "mqtt://broker/lab/rig7" << pub << Kind::Mqtt << "broker" << 1883 << "lab/rig7"
                                       << false << "mqtt://broker:1883/lab/rig7";
    QTest::newRow("mqtt port") << "mqtt://broker:11883/lab/rig7/raw" << sub << Kind::Mqtt << "broker" << 11883 << "lab/rig7/raw"
                               << false << "mqtt://broker:11883/lab/rig7/raw";
    QTest::newRow("mqtts default port") << "mqtts://broker/lab/rig7" << pub << Kind::Mqtt << "broker" << 8883 << "lab/rig7"
                                        << true << "mqtts://broker:8883/lab/rig7";
    QTest::newRow("subscribe plus") << "mqtt://b/lab/+/records" << sub << Kind::Mqtt << "b" << 1883 << "lab/+/records" << false
                                    << "mqtt://b:1883/lab/+/records";
    QTest::newRow("subscribe hash last") << "mqtt://b/lab/#" << sub << Kind::Mqtt << "b" << 1883 << "lab/#" << false
                                         << "mqtt://b:1883/lab/#";
}

void TestSourceAddress::accepted() {
    QFETCH(QString, text);
    QFETCH(TopicUse, use);
    QFETCH(Kind, kind);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, topicOrPath);
    QFETCH(bool, tls);
    QFETCH(QString, shown);

    SourceAddress a;
    QString error;
    QVERIFY2(parseSourceAddress(text, &a, &error, use), qPrintable(error));
    QCOMPARE(a.kind, kind);
    QCOMPARE(a.host, host);
    QCOMPARE(int(a.port), port);
    QCOMPARE(kind == Kind::File ? a.path : a.topic, topicOrPath);
    QCOMPARE(a.tls, tls);
    QCOMPARE(a.text(), shown);
}

void TestSourceAddress::refused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<TopicUse>("use");
    QTest::addColumn<QString>("why");

    const auto sub = TopicUse::Subscribe;
    const auto pub = TopicUse::Publish;
    QTest::newRow("empty") << "" << sub << "empty";
    QTest::newRow("unknown scheme") << "http://h/x" << sub << "unknown kind";
    QTest::newRow("tcp no port") << "tcp://host" << sub << "no port";
    QTest::newRow("tcp empty port") << "tcp://host:" << sub << "1 to 65535";
    QTest::newRow("tcp port zero") << "tcp://host:0" << sub << "1 to 65535";
    QTest::newRow("tcp port too big") << "tcp://host:65536" << sub << "1 to 65535";
    QTest::newRow("tcp port not a number") << "tcp://host:30x1" << sub << "1 to 65535";
    QTest::newRow("tcp no host") << "tcp://:3001" << sub << "no host";
    QTest::newRow("tcp path") << "tcp://h:1/x" << sub << "only HOST:PORT";
    QTest::newRow("tcp bare ipv6") << "tcp://::1:3001" << sub << "brackets";
    QTest::newRow("tcp open bracket") << "tcp://[::1:3001" << sub << "closing ]";
    QTest::newRow("rfc2217 no port") << "rfc2217://host" << sub << "no port: rfc2217://HOST:PORT";
    QTest::newRow("rfc2217 port too big") << "rfc2217://host:70000" << sub << "1 to 65535";
    QTest::newRow("rfc2217 no host") << "rfc2217://:2001" << sub << "no host";
    QTest::newRow("rfc2217 path") << "rfc2217://h:1/dev/ttyS0" << sub << "a rfc2217:// address is only HOST:PORT";
    QTest::newRow("rfc2217 query") << "rfc2217://h:1?baud=4800" << sub << "only HOST:PORT";
    QTest::newRow("rfc2217 credentials") << "rfc2217://user:secret@h:1" << sub << "no user or password";
    QTest::newRow("telnet is not rfc2217") << "telnet://h:1" << sub << "rfc2217://HOST:PORT";
    QTest::newRow("credentials") << "mqtt://user:secret@broker/lab/rig7" << pub << "no user or password";
    QTest::newRow("mqtt no topic") << "mqtt://broker" << sub << "no topic";
    QTest::newRow("mqtt empty topic") << "mqtt://broker/" << sub << "no topic";
    QTest::newRow("mqtt no host") << "mqtt:///lab" << sub << "no host";
    QTest::newRow("publish plus") << "mqtt://b/lab/+/x" << pub << "wildcards";
    QTest::newRow("publish hash") << "mqtt://b/lab/#" << pub << "wildcards";
    QTest::newRow("plus inside level") << "mqtt://b/lab/rig+/x" << sub << "whole topic level";
    QTest::newRow("hash not last") << "mqtt://b/lab/#/x" << sub << "last topic level";
    QTest::newRow("space in host") << "mqtt://bro ker/x" << sub << "not a host name";
}

void TestSourceAddress::refused() {
    QFETCH(QString, text);
    QFETCH(TopicUse, use);
    QFETCH(QString, why);

    SourceAddress a;
    a.host = QStringLiteral("untouched");
    QString error;
    QVERIFY(!parseSourceAddress(text, &a, &error, use));
    QVERIFY2(error.contains(why), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("secret")), qPrintable(error));
    QCOMPARE(a.host, QStringLiteral("untouched"));
}

QTEST_APPLESS_MAIN(TestSourceAddress)
#include "test_source_address.moc"
