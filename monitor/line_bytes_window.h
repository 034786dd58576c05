// View > Line Bytes: the last bytes the port delivered, in hex with the time each stretch
// arrived, every sync pattern starting a line marked SYNC, so that a wrong baud rate or
// another device on the line shows. It follows the line, and holds what it shows while the
// window is paused. Read-only text: a keyboard and a screen reader read it as text.
#pragma once

#include <QByteArray>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <deque>

class QPlainTextEdit;

namespace lumaret {

class LineBytesWindow : public QWidget {
    Q_OBJECT
public:
    // How many of the last bytes it shows.
    static constexpr std::size_t kKeptBytes = 4096;

    explicit LineBytesWindow(QWidget* parent = nullptr);

    // Bytes that arrived at timeMs (milliseconds since the epoch).
    void append(const QByteArray& bytes, std::int64_t timeMs);
    void clear();
    // Paused, what it shows stays; the bytes are still kept.
    void setPaused(bool paused);
    QString text() const;

private:
    void render();

    struct Stretch {
        std::int64_t timeMs;
        QByteArray bytes;
    };
    std::deque<Stretch> stretches_;
    std::size_t kept_ = 0;
    bool paused_ = false;
    QTimer renderTimer_;  // a few renders a second, however many reads come
    QPlainTextEdit* edit_ = nullptr;
};

}  // namespace lumaret
