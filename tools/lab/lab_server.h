// The lab on one page, served by the collector over HTTP (Qt HttpServer): an overview of
// every rig (/), a page per rig with its timeline, latest events and files (/rig/RIG), the
// rigs as JSON for scripts (/api/rigs, /api/rigs/RIG), and the rigs' files for download
// (/files/NAME). Read-only: GET and HEAD, any other method 405. Nothing is served but the
// page's own resources and the regular files of a known rig in the output folder: a path
// with a dot segment, a slash of its own or a symbolic link is not found.
#pragma once

#include "lab_overview.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class QHttpServerRequest;
class QTcpSocket;

namespace vantor {

class LabServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    // A drawn timeline is kept this long before it is drawn again.
    static constexpr qint64 kTimelineKeptMs = 10000;

    // clock: the time now in ms since 1970 (the tests' own clock, else the system's).
    explicit LabServer(const LabOverview& overview, std::function<qint64()> clock = {}, QObject* parent = nullptr);

    // ADDRESS:PORT, [IPv6]:PORT or PORT alone (then on 127.0.0.1). False with why in error.
    static bool parseAddress(const QString& text, QHostAddress& address, quint16& port, QString& error);
    // Listens; false with why in error. port(): the port it took (port 0: the system's choice).
    bool start(const QHostAddress& address, quint16 port, QString& error);
    quint16 port() const { return port_; }
    // The page's address, for messages.
    QString url() const;

    // The application object for a program with these arguments: a QGuiApplication, on the
    // offscreen platform unless one is chosen, when they ask for the page (--serve), since
    // drawing a timeline's text needs fonts; a QCoreApplication otherwise.
    static std::unique_ptr<QCoreApplication> application(int& argc, char** argv);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct Reply {
        int status = 200;
        QByteArray type;
        QByteArray body;
        int fileFd = -1;  // a file to send instead of body
        qint64 fileSize = 0;
        std::vector<std::pair<QByteArray, QByteArray>> headers;
    };

    Reply reply(const QStringList& segments, const QByteArray& query);
    Reply rigPage(const QString& rig);
    Reply timeline(const QString& rig);
    Reply download(const QString& name);
    static Reply resource(const QString& name, const QByteArray& type);
    static Reply notFound();
    static Reply json(const QJsonValue& value);
    void send(const QHttpServerRequest& request, QTcpSocket* socket, Reply reply);

    const LabOverview& overview_;
    std::function<qint64()> clock_;
    QHostAddress address_;
    quint16 port_ = 0;
    struct Drawn {
        QByteArray svg;
        qint64 atMs = 0;
        QString file;
    };
    std::map<QString, Drawn> timelines_;
};

}  // namespace vantor
