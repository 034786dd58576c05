// A rig on a broker: the MQTT client against a private Mosquitto, vantor-log --publish beside
// its local log, and the collector that writes one file per rig.
#include "mosquitto_broker.h"
#include "mqtt_client.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kWaitMs = 20000;  // only a guard against a hang

vantor::MqttSettings localSettings(quint16 port) {
    vantor::MqttSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = port;
    return settings;
}

// Waits until done() holds, spinning the event loop; bounded in count and time.
template <typename Done>
bool waitUntil(Done done, int ms = kWaitMs) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 100000 && clock.elapsed() < ms; ++i) {
        if (done())
            return true;
        QTest::qWait(10);
    }
    return done();
}

}  // namespace

class TestPublish : public QObject {
    Q_OBJECT
private slots:
    void clientReachesABrokerThatStartsLater();
};

// A broker that is not there yet is tried again in the background; once it is up the client
// connects, and what it publishes comes back to its own subscription, in order.
void TestPublish::clientReachesABrokerThatStartsLater() {
    QTemporaryDir dir;
    testing::MosquittoBroker broker(dir.path());
    vantor::MqttClient client(localSettings(broker.port()));
    QSignalSpy lost(&client, &vantor::MqttClient::lost);
    QSignalSpy connected(&client, &vantor::MqttClient::connected);
    QList<QByteArray> received;
    connect(&client, &vantor::MqttClient::messageReceived, this, [&](const QString& topic, const QByteArray& payload) {
        if (topic == QLatin1String("t/echo"))
            received.append(payload);
    });
    QString error;
    QVERIFY2(client.start(&error), qPrintable(error));
    client.subscribe(QStringLiteral("t/echo"), 1);
    QVERIFY(waitUntil([&] { return !lost.isEmpty(); }, 5000));
    QVERIFY(!client.isConnected());
    QVERIFY(!client.publish(QStringLiteral("t/echo"), "early", 1, false));
    QVERIFY(broker.start());
    QVERIFY(waitUntil([&] { return client.isConnected(); }));
    QTest::qWait(200);  // the subscription reaches the broker first
    for (int i = 0; i < 50; ++i)
        QVERIFY(client.publish(QStringLiteral("t/echo"), QByteArray::number(i), 1, false));
    QVERIFY(waitUntil([&] { return received.size() >= 50 && client.unconfirmed() == 0; }));
    for (int i = 0; i < 50; ++i)
        QCOMPARE(received[i], QByteArray::number(i));
    client.stop();
}

QTEST_GUILESS_MAIN(TestPublish)
#include "test_publish.moc"
