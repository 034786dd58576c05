/*
 * Keeps the latest received bytes as timed stretches and turns them into a hex dump. append()
 * stores and trims, then starts a single-shot timer whose timeout calls render(), which rebuilds
 * the whole text from the stretches; clear() and setPaused() call render() directly. kept_ must
 * equal the summed sizes in stretches_, since both the trimming and the cut at the front are
 * worked out from it.
 */
#include "line_bytes_window.h"

#include "decoder.h"
#include "window_metrics.h"

#include <QDateTime>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include <string_view>
#include <vector>

namespace lumaret {

namespace {
constexpr int kRenderIntervalMs = 250;
constexpr int kBytesPerLine = 25;
}  // namespace

LineBytesWindow::LineBytesWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("lineBytesWindow"));
    setWindowTitle(QStringLiteral("Line Bytes"));
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("lineBytesText"));
    edit_->setReadOnly(true);
    edit_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    edit_->setAccessibleName(QStringLiteral("Bytes received"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit_);
    // A line starts with 12 characters of time and 5 for the SYNC mark, and each byte takes 3
    // more: 17 + 75 = 92 columns, within the 93 allowed for here.
    resize(edit_->fontMetrics().horizontalAdvance(QLatin1Char('0')) * (18 + 3 * kBytesPerLine) + 40, 400);
    renderTimer_.setSingleShot(true);
    renderTimer_.setInterval(kRenderIntervalMs);
    connect(&renderTimer_, &QTimer::timeout, this, &LineBytesWindow::render);
}

void LineBytesWindow::append(const QByteArray& bytes, std::int64_t timeMs) {
    if (bytes.isEmpty())
        return;
    stretches_.push_back({timeMs, bytes.right(qsizetype(kKeptBytes))});
    kept_ += std::size_t(stretches_.back().bytes.size());
    // Drops a whole stretch only if the rest still fills kKeptBytes. Stretches of 3000, 2000 and
    // 3000 bytes lose the first, as 5000 remain; the 2000 stay, as only 3000 would. A lone stretch
    // is never dropped, so front() stays valid.
    while (kept_ - std::size_t(stretches_.front().bytes.size()) >= kKeptBytes) {
        kept_ -= std::size_t(stretches_.front().bytes.size());
        stretches_.pop_front();
    }
    // A running timer is left alone; restarting it at each read would put off the render for as
    // long as bytes kept coming quickly.
    if (!paused_ && isVisible() && !renderTimer_.isActive())
        renderTimer_.start();
}

void LineBytesWindow::clear() {
    stretches_.clear();
    kept_ = 0;
    if (!paused_)
        render();
}

// Resuming renders at once, to catch up with the bytes kept during the pause.
void LineBytesWindow::setPaused(bool paused) {
    paused_ = paused;
    setWindowTitle(paused ? QStringLiteral("Line Bytes (paused)") : QStringLiteral("Line Bytes"));
    if (!paused)
        render();
}

QString LineBytesWindow::text() const { return edit_->toPlainText(); }

void LineBytesWindow::render() {
    // The oldest stretch may have been cut at the front: only the last kKeptBytes show.
    std::size_t skip = kept_ > kKeptBytes ? kept_ - kKeptBytes : 0;
    QByteArray all;
    std::vector<std::pair<qsizetype, std::int64_t>> starts;  // where each stretch begins
    for (const Stretch& stretch : stretches_) {
        // With 2000 and 3000 bytes kept, skip is 904: the first stretch gives its last 1096 bytes,
        // the second all of its own, 4096 together.
        const QByteArray part = skip ? stretch.bytes.mid(qsizetype(skip)) : stretch.bytes;
        skip = skip > std::size_t(stretch.bytes.size()) ? skip - std::size_t(stretch.bytes.size()) : 0;
        if (part.isEmpty())
            continue;
        starts.emplace_back(all.size(), stretch.timeMs);
        all += part;
    }
    // Where the sync patterns begin.
    std::vector<qsizetype> syncs;
    // Searches the joined bytes, so a pattern split between two reads is found too. Stepping past
    // each match keeps syncs in rising order, which the single nextSync index below relies on.
    for (qsizetype at = 0; at < all.size();) {
        const auto found = vantor::core::findSyncPattern(std::string_view(all.constData() + at, std::size_t(all.size() - at)));
        if (found < 0)
            break;
        syncs.push_back(at + qsizetype(found));
        at += qsizetype(found) + vantor::core::kSyncLength;
    }
    QString text;
    text.reserve(all.size() * 4);
    std::size_t nextStart = 0, nextSync = 0;
    int onLine = 0;
    std::int64_t timeMs = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        // A line starts at the first byte, after 25 bytes, at a new stretch or at a sync pattern.
        // One begun inside a stretch repeats that stretch's time.
        bool newLine = i == 0 || onLine == kBytesPerLine;
        if (nextStart < starts.size() && starts[nextStart].first == i) {
            timeMs = starts[nextStart++].second;
            newLine = true;
        }
        const bool sync = nextSync < syncs.size() && syncs[nextSync] == i;
        if (sync) {
            ++nextSync;
            newLine = true;
        }
        if (newLine) {
            if (i)
                text += QLatin1Char('\n');
            text += QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("HH:mm:ss.zzz"));
            // Both choices are five characters wide, which keeps the hex columns aligned.
            text += sync ? QLatin1String(" SYNC") : QLatin1String("     ");
            onLine = 0;
        }
        text += QLatin1Char(' ');
        // The cast matters where char is signed: 0xFF would otherwise be converted as a negative
        // number. Padding turns "a" into "0A".
        text += QString::number(std::uint8_t(all[i]), 16).rightJustified(2, QLatin1Char('0')).toUpper();
        ++onLine;
    }
    // Must be read before setPlainText() replaces the text and with it the scroll range. An empty
    // view counts as at its end, so following starts by itself.
    const bool atEnd = edit_->verticalScrollBar()->value() == edit_->verticalScrollBar()->maximum();
    edit_->setPlainText(text);
    // Following the line, unless the user scrolled back to read.
    if (atEnd)
        edit_->verticalScrollBar()->setValue(edit_->verticalScrollBar()->maximum());
}

}  // namespace lumaret
