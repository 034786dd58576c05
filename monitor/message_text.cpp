#include "message_text.h"

#include <QRegularExpression>

namespace lumaret {

QString keepWholeHtml(const QString& plain) {
    // A command runs to a comma or the end; a path to a blank, less closing punctuation; a
    // menu command ("File > Open Port...") from its menu to its dots.
    static const QRegularExpression whole(QStringLiteral(R"((sudo [^,]*)|(/\S*[^\s.,;:)])|([A-Z]\w* > [^.,;:>]*\.\.\.))"));
    QString html;
    qsizetype at = 0;
    for (auto it = whole.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        html += plain.mid(at, m.capturedStart() - at).toHtmlEscaped();
        html += QStringLiteral("<nobr>") + m.captured().toHtmlEscaped() + QStringLiteral("</nobr>");
        at = m.capturedEnd();
    }
    html += plain.mid(at).toHtmlEscaped();
    // Marked as rich text whatever it holds: a label guesses from the text, and an escaped
    // sign with no markup beside it ("File &gt; Open") would be shown as it is written.
    return QStringLiteral("<qt>") + html + QStringLiteral("</qt>");
}

QString lostPortText(int port) { return QStringLiteral("COM%1 was disconnected.").arg(port); }

namespace {

// The reason as a sentence of its own, with a blank after it; empty for none.
QString reasonSentence(const QString& reason) {
    QString why = reason.trimmed();
    if (!why.isEmpty()) {
        why[0] = why[0].toUpper();
        if (!why.endsWith(QLatin1Char('.')))
            why += QLatin1Char('.');
        why += QLatin1Char(' ');
    }
    return why;
}

}  // namespace

QString lostPortInformativeText(const QString& reason) {
    return reasonSentence(reason) + QStringLiteral("Plug the module back in and choose File > Open Port...");
}

QString lostPortWaitingText(const QString& reason, int port) {
    return reasonSentence(reason) +
           QStringLiteral("When the module is back, COM%1 opens again by itself. OK stops waiting.").arg(port);
}

QString otherDeviceText(int port, const QString& other, const QString& waitingFor) {
    return QStringLiteral("COM%1 now leads to another device (%2), not the one that was open (%3); it is not opened.")
        .arg(port)
        .arg(other, waitingFor);
}

}  // namespace lumaret
