// "ROUT:SCAN?" answers: parsing never walks a range's span, and whatever rows
// an answer names survive a round trip through the text we send.
#include "app/scanlisttext.h"
#include "quiet.h"

#include <QString>

#include <cstdint>
#include <cstdlib>

namespace {

// Builds the 60 rows a parsed answer may name: 101 to 140, then 301 to 320, in rising order.
QVector<int> rowsOfTwoModules()
{
    QVector<int> rows;
    for (int n = 1; n <= 40; ++n)
        rows.append(100 + n);
    for (int n = 1; n <= 20; ++n)
        rows.append(300 + n);
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    silenceQtLog();
    // Built once and kept across inputs, since every run checks against the same rows.
    static const QVector<int> rows = rowsOfTwoModules();
    const QString answer = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const ScanListText::Reply reply = ScanListText::parse(answer);
    const QVector<int> named = ScanListText::namedRows(reply, rows);
    // Named rows must come out strictly rising, so a row named twice or out of order aborts.
    for (int i = 1; i < named.size(); ++i) {
        if (named.at(i) <= named.at(i - 1))
            std::abort();
    }
    for (int channel : named) {
        if (!rows.contains(channel))
            std::abort();
    }
    // An empty result leaves nothing to send back, so no round trip is checked.
    if (named.isEmpty())
        return 0;
    // Rebuilds the answer text from the named rows; for rows 101 and 102 it starts "#2(@".
    const QString sent = QStringLiteral("#%1(@%2)").arg(named.size()).arg(ScanListText::format(named));
    const ScanListText::Reply again = ScanListText::parse(sent);
    // The rebuilt text must parse as a list without bad elements, name the same rows, and name
    // none outside them.
    if (again.status != ScanListText::Reply::List || again.hasBadElements
        || ScanListText::namedRows(again, rows) != named || !ScanListText::namesOnlyRows(again, rows))
        std::abort();
    return 0;
}
