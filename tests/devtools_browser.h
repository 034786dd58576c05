// Debian's chromium, headless, driven over its DevTools protocol (a WebSocket): real mouse
// and key events sent to the page as input, and what the page then shows read back.
#pragma once

#include "mosquitto_broker.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <unistd.h>

namespace testing {

class DevToolsBrowser {
public:
    static constexpr int kWaitMs = 30000;  // only a guard against a hang

    ~DevToolsBrowser() {
        // Closed as a user would close it, so that its helpers end too and leave the profile.
        if (socket_.state() == QAbstractSocket::ConnectedState) {
            socket_.sendTextMessage(QStringLiteral("{\"id\":0,\"method\":\"Browser.close\"}"));
            socket_.flush();
            process_.waitForFinished(kWaitMs);
        }
        socket_.close();
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(kWaitMs)) {
                process_.kill();
                process_.waitForFinished(kWaitMs);
            }
        }
    }

    // Opens url in a new headless chromium with a profile of its own; false when it did not
    // come up or offered no page to drive.
    bool open(const QString& program, const QString& url) {
        const quint16 port = freePort();
        QStringList arguments{QStringLiteral("--headless"), QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                              QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                              QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile_.path(),
                              QStringLiteral("--window-size=1500,1000"), QStringLiteral("--remote-debugging-address=127.0.0.1"),
                              QStringLiteral("--remote-debugging-port=%1").arg(port),
                              // The protocol's WebSocket takes only the origins named.
                              QStringLiteral("--remote-allow-origins=http://127.0.0.1")};
        if (::geteuid() == 0)
            arguments.append(QStringLiteral("--no-sandbox"));
        arguments.append(url);
        // Its chatter (no D-Bus here) is not read: a full pipe would stop it.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start(program, arguments);
        if (!process_.waitForStarted(kWaitMs))
            return false;
        QString target;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 1000 && target.isEmpty() && clock.elapsed() < 60000; ++i) {
            for (const QJsonValue& entry : QJsonDocument::fromJson(pageList(port)).array())
                if (entry.toObject().value("type").toString() == QLatin1String("page"))
                    target = entry.toObject().value("webSocketDebuggerUrl").toString();
            if (target.isEmpty())
                QTest::qWait(100);
            if (process_.state() == QProcess::NotRunning) {
                qWarning("chromium ended with status %d before it offered a page to drive", process_.exitCode());
                return false;
            }
        }
        if (target.isEmpty()) {
            qWarning("chromium offered no page to drive");
            return false;
        }
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_, [this](const QString& message) {
            const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
            if (object.contains("id"))
                answers_.insert(object.value("id").toInt(), object);
        });
        socket_.open(QUrl(target));
        clock.restart();
        for (int i = 0; i < 10000 && socket_.state() != QAbstractSocket::ConnectedState && clock.elapsed() < kWaitMs; ++i)
            QTest::qWait(10);
        if (socket_.state() != QAbstractSocket::ConnectedState) {
            qWarning("no connection to chromium's page %s: %s", qPrintable(target), qPrintable(socket_.errorString()));
            return false;
        }
        // Headless, the page never has the focus a window would give it: keys go nowhere.
        call(QStringLiteral("Emulation.setFocusEmulationEnabled"), {{"enabled", true}});
        return true;
    }

    // One command and its answer's result (empty when none came).
    QJsonObject call(const QString& method, const QJsonObject& params = {}) {
        const int id = ++lastId_;
        socket_.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}}).toJson(QJsonDocument::Compact)));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100000 && !answers_.contains(id) && clock.elapsed() < kWaitMs; ++i)
            QTest::qWait(5);
        return answers_.take(id).value("result").toObject();
    }

    // A JavaScript expression's value in the page.
    QJsonValue evaluate(const QString& expression) {
        return call(QStringLiteral("Runtime.evaluate"), {{"expression", expression}, {"returnByValue", true}})
            .value("result")
            .toObject()
            .value("value");
    }

    // A left click at the middle of the first element that selector matches; false when
    // there is none.
    bool click(const QString& selector) {
        const QJsonArray at =
            evaluate(QStringLiteral("(() => { const e = document.querySelector(%1); if (!e) return null; "
                                    "const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")
                         .arg(quoted(selector)))
                .toArray();
        if (at.size() != 2)
            return false;
        for (const char* type : {"mousePressed", "mouseReleased"})
            call(QStringLiteral("Input.dispatchMouseEvent"), {{"type", type},
                                                              {"x", at[0].toDouble()},
                                                              {"y", at[1].toDouble()},
                                                              {"button", "left"},
                                                              {"buttons", 1},
                                                              {"clickCount", 1}});
        return true;
    }

    // A key pressed and let go: Tab, Enter or " ".
    void press(const QString& key) {
        const int code = key == QLatin1String("Tab") ? 9 : key == QLatin1String("Enter") ? 13 : 32;
        const QString text = key == QLatin1String("Enter") ? QStringLiteral("\r") : key == QLatin1String(" ") ? key : QString();
        const QString name = key == QLatin1String(" ") ? QStringLiteral("Space") : key;
        call(QStringLiteral("Input.dispatchKeyEvent"), {{"type", text.isEmpty() ? "rawKeyDown" : "keyDown"},
                                                        {"key", key},
                                                        {"code", name},
                                                        {"windowsVirtualKeyCode", code},
                                                        {"text", text}});
        call(QStringLiteral("Input.dispatchKeyEvent"),
             {{"type", "keyUp"}, {"key", key}, {"code", name}, {"windowsVirtualKeyCode", code}});
    }

    static QString quoted(const QString& text) {
        const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(1, json.size() - 2));
    }

private:
    // The body of GET /json/list, the pages chromium offers; empty until it listens.
    static QByteArray pageList(quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(kWaitMs))
            return {};
        socket.write("GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n");
        // It keeps the connection: the body is as long as its Content-Length says.
        QByteArray all;
        QElapsedTimer clock;
        clock.start();
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < kWaitMs) {
            socket.waitForReadyRead(100);
            all += socket.readAll();
            const qsizetype body = all.indexOf("\r\n\r\n");
            const qsizetype field = all.toLower().indexOf("content-length:");
            if (body < 0 || field < 0 || field > body)
                continue;
            const qsizetype length = all.mid(field + 15, all.indexOf('\r', field) - field - 15).trimmed().toLongLong();
            if (all.size() - body - 4 >= length)
                return all.mid(body + 4, length);
        }
        return {};
    }

    QTemporaryDir profile_;
    QProcess process_;
    QWebSocket socket_{QStringLiteral("http://127.0.0.1")};
    int lastId_ = 0;
    QMap<int, QJsonObject> answers_;
};

}  // namespace testing
