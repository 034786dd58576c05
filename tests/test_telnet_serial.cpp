// The telnet client of an RFC 2217 port, byte by byte: what it offers, what it takes out of the
// stream and answers, what it says of the server's answers to the line's settings, however
// the server's bytes are cut into reads.
#include "telnet_serial.h"

#include <QTest>

using vantor::TelnetSerial;

namespace {

QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (const int b : list)
        out.append(char(b));
    return out;
}

// Kept as int, not char: where char is signed, a byte of 0xff compares as -1 and would never equal
// 255, hence the quint8 cast in answer().
constexpr int kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253, kDont = 254;

// The server's answer to one COM-PORT-OPTION command.
QByteArray answer(int code, const QByteArray& value) {
    // A server's code is the client's plus 100, so the answer to baud rate (1) starts 255, 250,
    // 44, 101.
    QByteArray out = bytes({kIac, kSb, 44, code + 100});
    // A 0xff inside the value is doubled, or the parser would take it for the start of a command:
    // baud(0x1ff) goes out as 0, 0, 1, 255, 255.
    for (const char c : value) {
        out.append(c);
        if (quint8(c) == kIac)
            out.append(c);
    }
    return out + bytes({kIac, kSe});
}

// Four bytes, highest first: 4800 is 0x12c0 and becomes 0, 0, 0x12, 0xc0.
QByteArray baud(quint32 rate) {
    return bytes({int(rate >> 24), int((rate >> 16) & 0xff), int((rate >> 8) & 0xff), int(rate & 0xff)});
}

// Every setting answered as asked.
QByteArray allAsAsked() {
    // Code 5 carries three separate settings, told apart by value: 1 is no flow control, 8 DTR on,
    // 12 RTS off. That makes seven answers in all.
    return answer(1, baud(4800)) + answer(2, bytes({8})) + answer(3, bytes({1})) + answer(4, bytes({1})) +
           answer(5, bytes({1})) + answer(5, bytes({8})) + answer(5, bytes({12}));
}

// The settings as the client sends them once the server takes the option.
QByteArray settingsSent() {
    QByteArray out;
    // Values go in undoubled, which holds only while none contains 0xff. The order of the calls
    // below matters, as replies are compared byte for byte.
    const auto sub = [&](int code, const QByteArray& value) {
        out += bytes({kIac, kSb, 44, code}) + value + bytes({kIac, kSe});
    };
    sub(1, baud(4800));
    sub(2, bytes({8}));
    sub(3, bytes({1}));
    sub(4, bytes({1}));
    sub(5, bytes({1}));
    sub(5, bytes({8}));
    sub(5, bytes({12}));
    return out;
}

}  // namespace

class TestTelnetSerial : public QObject {
    Q_OBJECT
private slots:
    void offersTheOptions();
    void parses_data();
    void parses();
    void startsOverForANewConnection();
};

void TestTelnetSerial::offersTheOptions() {
    TelnetSerial telnet;
    // Options 0 (binary) and 3 (suppress go-ahead) are negotiated for both directions, 44 only as
    // something this side does. No setting is sent before the server agrees to 44.
    QCOMPARE(telnet.begin(), bytes({kIac, kWill, 0, kIac, kDo, 0, kIac, kWill, 3, kIac, kDo, 3, kIac, kWill, 44}));
    QVERIFY(!telnet.settled());
    QCOMPARE(telnet.unanswered(), QStringLiteral("baud rate, data size, parity, stop size, flow control, DTR, RTS"));
}

// Each row's problems are fragments, matched in order against the full messages. The reply column
// leaves out the offers from begin(), which parses() discards.
void TestTelnetSerial::parses_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<bool>("settled");

    // 0xfe is also the value of DONT; without an IAC before it, it must pass as data.
    const QByteArray packet = bytes({0xfe, 0xfe, 0x10, 0x20});
    QTest::newRow("plain data") << packet << packet << QByteArray() << QStringList() << false;
    QTest::newRow("IAC IAC is a data byte") << bytes({1, kIac, kIac, 2, kIac, kIac, kIac, kIac})
                                            << bytes({1, kIac, 2, kIac, kIac}) << QByteArray() << QStringList() << false;
    // These commands are two bytes long and carry no option, so the 2 after 241 is already data.
    QTest::newRow("NOP and GA taken out") << bytes({1, kIac, 241, 2, kIac, 249, 3}) << bytes({1, 2, 3}) << QByteArray()
                                          << QStringList() << false;
    QTest::newRow("the option taken: the settings follow")
        << bytes({kIac, kDo, 44}) + packet << packet << settingsSent() << QStringList() << false;
    QTest::newRow("the option taken twice: the settings once")
        << bytes({kIac, kDo, 44, kIac, kDo, 44}) << QByteArray() << settingsSent() << QStringList() << false;
    // Answering a confirmation could set both sides acknowledging each other without end.
    QTest::newRow("our own offers confirmed: no answer") << bytes({kIac, kDo, 0, kIac, kWill, 0, kIac, kDo, 3, kIac, kWill, 3})
                                                         << QByteArray() << QByteArray() << QStringList() << false;
    QTest::newRow("other options refused, once")
        << bytes({kIac, kDo, 24, kIac, kWill, 1, kIac, kDo, 24, kIac, kWill, 1, 7}) << bytes({7})
        << bytes({kIac, kWont, 24, kIac, kDont, 1}) << QStringList() << false;
    QTest::newRow("every setting as asked")
        << bytes({kIac, kDo, 44}) + allAsAsked() + packet << packet << settingsSent() << QStringList() << true;
    // Settling rests on the answers alone: no DO 44 comes here, so nothing is sent, yet all seven
    // settings end up answered. Codes 106 and 107 report line and modem state and count for none
    // of them.
    QTest::newRow("answers in another order, the line's state between")
        << answer(5, bytes({12})) + answer(6, bytes({0x60})) + answer(4, bytes({1})) + answer(7, bytes({0x30})) +
               answer(5, bytes({8})) + answer(3, bytes({1})) + answer(2, bytes({8})) + answer(5, bytes({1})) +
               answer(1, baud(4800))
        << QByteArray() << QByteArray() << QStringList() << true;
    // Unsettled because six settings are still unanswered, not because the rate differs; a
    // differing answer is still an answer.
    QTest::newRow("another baud rate") << answer(1, baud(9600)) << QByteArray() << QByteArray()
                                       << QStringList{QStringLiteral("baud rate to 9600, not 4800")} << false;
    QTest::newRow("a baud rate with 0xff in it, escaped")
        << answer(1, baud(0x1ff)) << QByteArray() << QByteArray() << QStringList{QStringLiteral("baud rate to 511,")} << false;
    QTest::newRow("7 data bits, even parity, 2 stop bits, hardware flow")
        << answer(2, bytes({7})) + answer(3, bytes({3})) + answer(4, bytes({2})) + answer(5, bytes({3})) << QByteArray()
        << QByteArray()
        << QStringList{QStringLiteral("data size to 7, not 8"), QStringLiteral("parity to even, not none"),
                       QStringLiteral("2 stop bits, not 1"), QStringLiteral("kept hardware flow control")}
        << false;
    // ser2net on a pseudo-terminal: it cannot set the modem lines.
    QTest::newRow("DTR and RTS not set") << allAsAsked()
                                                .replace(answer(5, bytes({8})), answer(5, bytes({9})))
                                                .replace(answer(5, bytes({12})), answer(5, bytes({11})))
                                         << QByteArray() << QByteArray()
                                         << QStringList{QStringLiteral("did not turn DTR on (it answered DTR off)"),
                                                        QStringLiteral("did not turn RTS off (it answered RTS on)")}
                                         << true;
    // 7 says neither on (8) nor off (9), so the state is reported as unknown.
    QTest::newRow("DTR answered with nothing known")
        << answer(5, bytes({7})) << QByteArray() << QByteArray() << QStringList{QStringLiteral("DTR unknown")} << false;
    // After a refusal no answers are to be expected, so this settles at once with a single
    // problem, and data still flows.
    QTest::newRow("the option refused") << bytes({kIac, kDont, 44}) + packet << packet << QByteArray()
                                        << QStringList{QStringLiteral("refused the COM-PORT-OPTION")} << true;
    // WONT concerns what the server sends, DONT what this side sends, so each gives its own
    // problem.
    QTest::newRow("binary refused") << bytes({kIac, kWont, 0, kIac, kDont, 0}) << QByteArray() << QByteArray()
                                    << QStringList{QStringLiteral("refused binary transmission: bytes"),
                                                   QStringLiteral("refused binary transmission from this side")}
                                    << false;
    QTest::newRow("a second answer says nothing more")
        << answer(1, baud(4800)) + answer(1, baud(1200)) << QByteArray() << QByteArray() << QStringList() << false;
    QTest::newRow("another option's subnegotiation ignored")
        << bytes({kIac, kSb, 24, 1, 2, kIac, kSe, 5}) << bytes({5}) << QByteArray() << QStringList() << false;
    // The end must still be recognised after the excess is dropped, or the 6 would be swallowed
    // too.
    QTest::newRow("a subnegotiation too long is cut, not kept")
        << bytes({kIac, kSb, 44}) + QByteArray(5000, 'x') + bytes({kIac, kSe, 6}) << bytes({6}) << QByteArray() << QStringList()
        << false;
    // Two value bytes instead of four read as rate 0 and are reported, not passed over.
    QTest::newRow("an answer too short") << bytes({kIac, kSb, 44, 101, 0, 0, kIac, kSe}) << QByteArray() << QByteArray()
                                         << QStringList{QStringLiteral("baud rate to 0")} << false;
    // Inside a subnegotiation IAC may be followed only by IAC or SE. The 9 is dropped with what
    // was collected, and 4 is data again.
    QTest::newRow("a broken subnegotiation ends it")
        << bytes({kIac, kSb, 44, 101, kIac, 9, 4}) << bytes({4}) << QByteArray() << QStringList() << false;
}

// Whole, then cut at every byte: the same data, answers and problems.
void TestTelnetSerial::parses() {
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, problems);
    QFETCH(bool, settled);

    // The first size feeds the stream in one read, and the added 1 keeps the step above zero even
    // for an empty stream. Size 1 parts every IAC from its command.
    for (const qsizetype piece : {stream.size() + 1, qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7)}) {
        TelnetSerial telnet;
        telnet.begin();
        // Both gather over all the feeds of one pass, so feed() has to append to them, not
        // overwrite.
        QByteArray gotData, gotReply;
        for (qsizetype at = 0; at < stream.size(); at += piece)
            telnet.feed(stream.mid(at, piece).toStdString(), &gotData, &gotReply);
        QCOMPARE(gotData, data);
        QCOMPARE(gotReply, reply);
        const QStringList got = telnet.takeProblems();
        // A failed QCOMPARE returns from the test, which keeps got[i] below within range.
        QCOMPARE(got.size(), problems.size());
        for (qsizetype i = 0; i < problems.size(); ++i)
            QVERIFY2(got[i].contains(problems[i]), qPrintable(got[i]));
        QVERIFY(telnet.takeProblems().isEmpty());
        QCOMPARE(telnet.settled(), settled);
    }
}

void TestTelnetSerial::startsOverForANewConnection() {
    TelnetSerial telnet;
    telnet.begin();
    QByteArray data, reply;
    // Leaves three things behind for begin() to forget: the answers, the refusal of option 24 and
    // a lone IAC at the end.
    telnet.feed((bytes({kIac, kDo, 44}) + allAsAsked() + bytes({kIac, kDo, 24, kIac})).toStdString(), &data, &reply);
    QVERIFY(telnet.settled());
    telnet.begin();
    data.clear();
    reply.clear();
    // A command cut at the old connection's end is not carried into the new one.
    telnet.feed((bytes({kIac, kDo, 24, kIac, kDo, 44})).toStdString(), &data, &reply);
    // Had the lone IAC survived, it would pair with the new stream's first byte into a data byte
    // 255, with 253 and 24 after it as data.
    QCOMPARE(data, QByteArray());
    // Option 24 is refused anew and the settings are sent anew, though each is done only once
    // within a connection.
    QCOMPARE(reply, bytes({kIac, kWont, 24}) + settingsSent());
    QVERIFY(!telnet.settled());
}

QTEST_APPLESS_MAIN(TestTelnetSerial)
#include "test_telnet_serial.moc"
