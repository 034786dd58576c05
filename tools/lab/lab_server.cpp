/*
 * Serves the lab's page over HTTP, read-only, from what LabOverview holds and the files in its
 * folder. handleRequest() refuses other methods, splits and decodes the path, and reply() picks a
 * handler that returns a Reply: a status, headers, and either a body in memory or an open file
 * descriptor. send() alone writes to the socket, and it takes over that descriptor. Rig names
 * travel in the collector's escaped form and are decoded for display only. application() belongs
 * before any of this, as it decides which kind of Qt application the process has; start() then
 * opens the port.
 */
#include "lab_server.h"

#include "lab_timeline.h"

#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace vantor {

namespace {

using StatusCode = QHttpServerResponder::StatusCode;

// Every answer: only the page's own scripts and styles, never framed, never sniffed.
const std::pair<QByteArray, QByteArray> kCommonHeaders[] = {
    {"Content-Security-Policy", "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                                "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

// Text from a topic or a file, as HTML text or a double-quoted attribute's value.
QString escaped(const QString& text) { return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;")); }

// Encodes '%' and '/' too, so the result is one path segment that gives back the same text after a
// single decoding.
QString urlPart(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// A segment of a path as it names a rig or a file: decoded once; nothing that could step out
// of the folder or into a hidden file (., .., a leading dot, a slash or a NUL of its own).
bool isPlainSegment(const QString& segment) {
    // An empty segment is refused too, so /rig/NAME/ with a slash at its end is not found. An
    // escaped rig name such as "a%2Fb" passes, since after the one decoding its escape is plain
    // text.
    return !segment.isEmpty() && !segment.startsWith(QLatin1Char('.')) && !segment.contains(QLatin1Char('/')) &&
           !segment.contains(QLatin1Char('\\')) && !segment.contains(QChar(0));
}

// Any state other than these two reads as running, so a new state in rigJson() needs its words
// here.
QString stateWords(const QString& state) {
    if (state == QLatin1String("stopped"))
        return QStringLiteral("STOPPED");
    if (state == QLatin1String("silent"))
        return QStringLiteral("NO DATA");
    return QStringLiteral("running");
}

QString timeText(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QByteArray contentTypeOf(const QString& file) {
    if (file.endsWith(QLatin1String(".csv")))
        return "text/csv; charset=utf-8";
    if (file.endsWith(QLatin1String(".jsonl")))
        return "application/x-ndjson";
    return "application/octet-stream";
}

}  // namespace

LabServer::LabServer(const LabOverview& overview, std::function<qint64()> clock, QObject* parent)
    : QAbstractHttpServer(parent), overview_(overview), clock_(std::move(clock)) {
    // A clock passed in must give milliseconds since the epoch, the same scale as the times the
    // overview was fed, or ages and nights come out wrong.
    if (!clock_)
        clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

// Reads the raw arguments because the application object must exist before Qt can parse them. argc
// is taken by reference since Qt keeps that reference: the caller's variable must outlive the
// application.
std::unique_ptr<QCoreApplication> LabServer::application(int& argc, char** argv) {
    bool serves = false;
    for (int i = 1; i < argc && argv[i]; ++i) {
        const std::string_view word(argv[i]);
        if (word == "--")
            break;
        // The prefix is eight characters with its '=', so "--serve=8080" counts and "--server"
        // does not.
        serves = serves || word == "--serve" || word.substr(0, 8) == "--serve=";
    }
    if (!serves)
        return std::make_unique<QCoreApplication>(argc, argv);
    // Must come before the QGuiApplication, whose constructor loads the platform plugin.
    // "offscreen" needs no display; a platform the user has set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

bool LabServer::parseAddress(const QString& text, QHostAddress& address, quint16& port, QString& error) {
    QString host;
    QString portText = text;
    // The last colon, because an IPv6 address has colons of its own: "[::1]:8080" splits into
    // "[::1]" and "8080", and the brackets are then dropped for setAddress().
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = text.left(colon);
        portText = text.mid(colon + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
    }
    bool ok = false;
    const uint number = portText.toUInt(&ok);
    // Checked before the cast to quint16, which would turn 65536 into 0.
    if (!ok || number > 65535) {
        error = QStringLiteral("--serve takes ADDRESS:PORT or PORT (0 to 65535), not \"%1\"").arg(text);
        return false;
    }
    if (host.isEmpty()) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (host == QLatin1String("localhost")) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (!address.setAddress(host)) {
        error = QStringLiteral("--serve: \"%1\" is no IP address").arg(host);
        return false;
    }
    port = quint16(number);
    return true;
}

// The server must already listen when it is handed to bind(). On failure it is deleted at once,
// leaves nothing bound, and the caller may try again.
bool LabServer::start(const QHostAddress& address, quint16 port, QString& error) {
    auto* server = new QTcpServer(this);
    if (!server->listen(address, port)) {
        error = QStringLiteral("cannot serve the lab's page on %1:%2: %3")
                    .arg(address.toString())
                    .arg(port)
                    .arg(server->errorString());
        delete server;
        return false;
    }
    bind(server);
    address_ = address;
    // Asked of the server and not copied from the argument: with port 0 the system picks a free
    // one, and url() has to show that.
    port_ = server->serverPort();
    return true;
}

QString LabServer::url() const {
    const QString host = address_.protocol() == QAbstractSocket::IPv6Protocol ? QStringLiteral("[%1]").arg(address_.toString())
                                                                              : address_.toString();
    return QStringLiteral("http://%1:%2/").arg(host).arg(port_);
}

// handleRequest() answers each request itself and returns true; whatever still arrives here gets
// the same 404 as an unknown path.
void LabServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) { send(request, socket, notFound()); }

bool LabServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
    if (request.method() != QHttpServerRequest::Method::Get && request.method() != QHttpServerRequest::Method::Head) {
        Reply refused;
        refused.status = 405;
        refused.type = "text/plain; charset=utf-8";
        refused.body = "Read-only: GET and HEAD only.\n";
        refused.headers.emplace_back("Allow", "GET, HEAD");
        send(request, socket, std::move(refused));
        return true;
    }
    // Each segment decoded once, so that %2e%2e is the ".." it stands for and is refused as one.
    const QByteArray path = request.url().path(QUrl::FullyEncoded).toUtf8();
    QStringList segments;
    // Split before decoding, so an encoded slash cannot make a new segment. /rig/a%252Fb gives
    // "rig" and "a%2Fb", the key the overview uses. The path starts with '/', so the first part is
    // empty and is skipped; "/" alone leaves one empty segment.
    const QList<QByteArray> parts = path.split('/');
    for (qsizetype i = 1; i < parts.size(); ++i)
        segments.append(QString::fromUtf8(QByteArray::fromPercentEncoding(parts[i])));
    send(request, socket, reply(segments, request.url().query(QUrl::FullyEncoded).toUtf8()));
    return true;
}

// The order matters: the root's single empty segment would fail the check that follows, so it is
// matched first. Everything after that check works with plain segments. The query is ignored.
LabServer::Reply LabServer::reply(const QStringList& segments, const QByteArray&) {
    if (segments.size() == 1 && segments[0].isEmpty())
        return resource(QStringLiteral("overview.html"), "text/html; charset=utf-8");
    for (const QString& segment : segments)
        if (!isPlainSegment(segment))
            return notFound();
    if (segments.size() == 1 && segments[0] == QLatin1String("lab.css"))
        return resource(QStringLiteral("lab.css"), "text/css; charset=utf-8");
    if (segments.size() == 1 && (segments[0] == QLatin1String("lab.js") || segments[0] == QLatin1String("rig.js")))
        return resource(segments[0], "text/javascript; charset=utf-8");
    // Read once, so that the time, the night's start and the rigs' ages in one answer belong to
    // the same moment.
    const qint64 now = clock_();
    if (segments.size() == 2 && segments[0] == QLatin1String("api") && segments[1] == QLatin1String("rigs")) {
        QJsonObject lab;
        lab.insert(QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(now).toString(Qt::ISODate));
        lab.insert(QStringLiteral("nightStart"),
                   QDateTime::fromMSecsSinceEpoch(LabOverview::nightStart(now)).toString(Qt::ISODate));
        lab.insert(QStringLiteral("rigs"), overview_.rigsJson(now));
        return json(lab);
    }
    // has() is needed here because rigJson() gives an empty object for an unknown rig, which would
    // go out as a 200 instead of a 404.
    if (segments.size() == 3 && segments[0] == QLatin1String("api") && segments[1] == QLatin1String("rigs") &&
        overview_.has(segments[2])) {
        QJsonObject rig = overview_.rigJson(segments[2], now);
        QJsonArray events;
        for (const LabOverview::Event& event : overview_.latestEvents(segments[2]))
            events.append(
                QJsonObject{{QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(event.atMs).toString(Qt::ISODate)},
                            {QStringLiteral("kind"), event.kind},
                            {QStringLiteral("text"), event.text}});
        rig.insert(QStringLiteral("events"), events);
        rig.insert(QStringLiteral("files"), QJsonArray::fromStringList(overview_.files(segments[2])));
        return json(rig);
    }
    if (segments.size() == 2 && segments[0] == QLatin1String("rig") && overview_.has(segments[1]))
        return rigPage(segments[1]);
    if (segments.size() == 3 && segments[0] == QLatin1String("rig") && segments[2] == QLatin1String("timeline.svg") &&
        overview_.has(segments[1]))
        return timeline(segments[1]);
    // Not tied to a rig in the path; download() finds out for itself whether the name is one of a
    // rig's files.
    if (segments.size() == 2 && segments[0] == QLatin1String("files"))
        return download(segments[1]);
    return notFound();
}

// Reads from the resources built into the program. The names come from fixed strings in reply(),
// or from a segment that has just been compared with them.
LabServer::Reply LabServer::resource(const QString& name, const QByteArray& type) {
    QFile file(QStringLiteral(":/lab/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return notFound();
    Reply r;
    r.type = type;
    r.body = file.readAll();
    return r;
}

LabServer::Reply LabServer::notFound() {
    Reply r;
    r.status = 404;
    r.type = "text/plain; charset=utf-8";
    r.body = "Not found.\n";
    return r;
}

// A value that is neither array nor object is sent as an empty object, since toObject() falls back
// to one.
LabServer::Reply LabServer::json(const QJsonValue& value) {
    Reply r;
    r.type = "application/json";
    r.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return r;
}

// Builds the page on the server, so it shows state, events and files as they are at the request.
// Text from topics, messages and file names must go through escaped() before it joins the HTML.
LabServer::Reply LabServer::rigPage(const QString& rig) {
    const qint64 now = clock_();
    const QJsonObject info = overview_.rigJson(rig, now);
    const QString name = escaped(LabOverview::shownName(rig));
    const QString state = info.value(QLatin1String("state")).toString();
    // Silent and stopped both get the "attention" class; running gets none.
    const bool stands = state != QLatin1String("running");
    QString html;
    html += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n");
    html += QStringLiteral("<title>Rig %1 - the lab</title>\n<link rel=\"stylesheet\" href=\"/lab.css\">\n</head>\n").arg(name);
    // Both values go into one arg() call, which fills the places in a single pass. In two calls,
    // the "%2" in a name like "a%2Fb" would be taken for the second place.
    html +=
        QStringLiteral(
            "<body data-rig=\"%1\">\n<header>\n<p><a href=\"/\">All rigs</a></p>\n<h1>Rig <span id=\"rigName\">%2</span></h1>\n")
            .arg(escaped(rig), name);
    html += QStringLiteral("<p id=\"rigState\" class=\"state %1\">").arg(stands ? QStringLiteral("attention") : QString());
    html += QStringLiteral("<span class=\"badge badge-%1\">%2</span>").arg(escaped(state), stateWords(state));
    // Already 0 when the stored count is of an earlier night, so the badge goes away after noon by
    // itself.
    const double violations = info.value(QLatin1String("violations")).toDouble();
    if (violations > 0)
        html += QStringLiteral(" <span class=\"badge badge-rule\">RULE BROKEN &times;%1</span>").arg(violations);
    html += QStringLiteral("</p>\n</header>\n<main>\n");
    html += QStringLiteral("<section aria-labelledby=\"timelineHeading\">\n<h2 id=\"timelineHeading\">Today's timeline</h2>\n");
    // Without a records file timeline() would answer 404, so a sentence takes the place of a
    // broken image.
    if (overview_.newestRecords(rig).isEmpty())
        html += QStringLiteral("<p>No records yet.</p>\n");
    else
        html +=
            QStringLiteral(
                "<img id=\"timeline\" src=\"/rig/%1/timeline.svg\" alt=\"Timeline of rig %2\" width=\"%3\" height=\"%4\">\n")
                .arg(escaped(urlPart(rig)), name)
                .arg(LabTimeline::kWidth)
                .arg(LabTimeline::kHeight);
    html += QStringLiteral(
        "</section>\n<section aria-labelledby=\"eventsHeading\">\n<h2 id=\"eventsHeading\">Latest events</h2>\n<ul id=\"events\">\n");
    // Newest first, as latestEvents() returns them.
    const std::vector<LabOverview::Event> events = overview_.latestEvents(rig);
    for (const LabOverview::Event& event : events)
        html += QStringLiteral("<li class=\"event event-%1\"><time>%2</time> %3</li>\n")
                    .arg(escaped(event.kind), timeText(event.atMs), escaped(event.text));
    if (events.empty())
        html += QStringLiteral("<li>None so far.</li>\n");
    html += QStringLiteral(
        "</ul>\n</section>\n<section aria-labelledby=\"filesHeading\">\n<h2 id=\"filesHeading\">Files</h2>\n<ul id=\"files\">\n");
    // The link carries the encoded name and the text the plain one: "a%2Fb.csv" is linked as
    // /files/a%252Fb.csv, which handleRequest() decodes back to the file's name.
    for (const QString& file : overview_.files(rig))
        html += QStringLiteral("<li><a href=\"/files/%1\" download>%2</a></li>\n").arg(escaped(urlPart(file)), escaped(file));
    html += QStringLiteral("</ul>\n</section>\n</main>\n<script src=\"/rig.js\"></script>\n</body>\n</html>\n");
    Reply r;
    r.type = "text/html; charset=utf-8";
    r.body = html.toUtf8();
    return r;
}

// Keeps one drawing per rig, so several open pages or quick reloads do not each read and draw the
// whole records file.
LabServer::Reply LabServer::timeline(const QString& rig) {
    const qint64 now = clock_();
    const QString file = overview_.newestRecords(rig);
    if (file.isEmpty())
        return notFound();
    Drawn& drawn = timelines_[rig];
    // Draws again when there is no drawing yet, when another file has become the newest, when the
    // drawing is too old, or when the clock has gone back. Without the last test, a drawing
    // stamped in the future would stay until the clock caught up.
    if (drawn.svg.isEmpty() || drawn.file != file || now - drawn.atMs >= kTimelineKeptMs || now < drawn.atMs) {
        QByteArray svg;
        QString error;
        if (!LabTimeline::svg(overview_.dir() + QLatin1Char('/') + file,
                              QStringLiteral("Rig %1: %2").arg(LabOverview::shownName(rig), file), svg, error)) {
            // Removes the entry so that the next request tries afresh. drawn refers to that entry
            // and must not be used after this.
            timelines_.erase(rig);
            Reply r;
            r.status = 404;
            r.type = "text/plain; charset=utf-8";
            r.body = error.toUtf8() + '\n';
            return r;
        }
        drawn = {svg, now, file};
    }
    Reply r;
    r.type = "image/svg+xml";
    r.body = drawn.svg;
    return r;
}

LabServer::Reply LabServer::download(const QString& name) {
    // Only a file the overview lists as a rig's (no hidden file, no symbolic link), opened
    // without following a link that replaced it since, and only if it is a regular file.
    bool listed = false;
    // The prefix test only saves work, as files() lists the whole folder. With rigs "A" and "A1",
    // "A1.csv" passes it for both, but only the list of "A1" contains the file.
    for (const QString& rig : overview_.rigNames())
        if (name.startsWith(rig) && overview_.files(rig).contains(name))
            listed = true;
    if (!listed)
        return notFound();
    const QByteArray path = QFile::encodeName(overview_.dir() + QLatin1Char('/') + name);
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, which would stop the
    // server; the fstat below then turns it away.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return notFound();
    // Asks the open descriptor and not the path, so the file checked is the very one that is sent,
    // even if the name is given to another meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notFound();
    }
    Reply r;
    r.type = contentTypeOf(name);
    // From here the descriptor belongs to the reply, and send() must get it to close it.
    r.fileFd = fd;
    r.fileSize = st.st_size;
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + QFile::encodeName(name) + "\"");
    return r;
}

// Closes a reply's descriptor on each way out: directly for HEAD or a failed open, otherwise
// through the QFile that takes it over. Status line, headers and body have to be written in that
// order.
void LabServer::send(const QHttpServerRequest& request, QTcpSocket* socket, Reply reply) {
    QHttpServerResponder responder = makeResponder(request, socket);
    const auto status = static_cast<StatusCode>(reply.status);
    const bool head = request.method() == QHttpServerRequest::Method::Head;
    const qint64 length = reply.fileFd >= 0 ? reply.fileSize : reply.body.size();
    // A HEAD for a file comes this way too: it announces the size found by fstat, but nothing is
    // read, so the descriptor is closed at once.
    if (head || reply.fileFd < 0) {
        if (reply.fileFd >= 0)
            ::close(reply.fileFd);
        responder.writeStatusLine(status);
        responder.writeHeader("Content-Type", reply.type);
        responder.writeHeader("Content-Length", QByteArray::number(length));
        for (const auto& [key, value] : kCommonHeaders)
            responder.writeHeader(key, value);
        for (const auto& [key, value] : reply.headers)
            responder.writeHeader(key, value);
        responder.writeBody(head ? QByteArray() : reply.body);
        return;
    }
    // On the heap because sending goes on after this function returns. AutoCloseHandle makes the
    // QFile close the descriptor when it is deleted.
    auto* file = new QFile;
    if (!file->open(reply.fileFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(reply.fileFd);
        delete file;
        responder.write(StatusCode::InternalServerError);
        return;
    }
    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", reply.type);
    responder.writeHeader("Content-Length", QByteArray::number(length));
    for (const auto& [key, value] : kCommonHeaders)
        responder.writeHeader(key, value);
    for (const auto& [key, value] : reply.headers)
        responder.writeHeader(key, value);
    // The file in pieces, so that a long night's file is never held in memory whole.
    responder.writeBody(QByteArray());
    // If the client leaves early, the socket's deletion takes the file with it and so closes the
    // descriptor.
    file->setParent(socket);
    // The file is the connection's context object, so the handler is dropped when the file is
    // deleted and cannot run with a dangling pointer.
    QObject::connect(socket, &QTcpSocket::bytesWritten, file, [socket, file] {
        // Waits while more than 256 KiB are still queued. A slow client therefore has at most 256
        // + 64 = 320 KiB in memory, as one piece is added at a time.
        if (socket->bytesToWrite() > (256 << 10))
            return;
        const QByteArray piece = file->read(64 << 10);
        if (piece.isEmpty())
            file->deleteLater();
        else
            socket->write(piece);
    });
    // Starts the chain: once these bytes are written, bytesWritten calls for the next piece. An
    // empty file has nothing to send and is released straight away.
    const QByteArray first = file->read(64 << 10);
    if (first.isEmpty())
        file->deleteLater();
    else
        socket->write(first);
}

}  // namespace vantor
