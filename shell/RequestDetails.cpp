/*
 * Builds the plain text of one request's details: a heading with client and time, the request
 * head, the answer line with its header block, and any PHP messages last.
 */
#include "shell/RequestDetails.h"

#include "core/YDate.h"

namespace {
QString textOf(const YString& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.length())); }

void appendLines(QString& text, const std::vector<YString>& lines) {
    for (const YString& line : lines) text += textOf(line) + '\n';
}
}

QString requestDetails(const RequestRecord& record) {
    YString when = YDate(std::chrono::system_clock::to_time_t(record.time)).toString();
    QString text = QString("Request from %1 at %2\n").arg(textOf(record.client), textOf(when));
    // A request that came while nobody asked for heads: what the record knows of it.
    if (record.requestHead.empty())
        text += QString("%1 %2\n(header fields not recorded)\n").arg(textOf(record.method), textOf(record.target));
    appendLines(text, record.requestHead);
    // Milliseconds keep one decimal, so 1.26 shows as 1.3.
    text += QString("\nAnswer: %1, %2 bytes in %3 ms\n").arg(record.status).arg(record.bytes).arg(record.milliseconds, 0, 'f', 1);
    if (record.responseHead.empty()) text += "(no header block recorded)\n";
    appendLines(text, record.responseHead);
    // The PHP section appears only when the script raised messages.
    if (record.messages.empty()) return text;
    text += "\nPHP messages\n";
    appendLines(text, record.messages);
    return text;
}
