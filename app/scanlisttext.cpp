/*
 * Converts between channel vectors and the scan-list text of the routing commands. format folds a
 * channel set into ranges, and parse turns an instrument answer into a Reply with a status and
 * elements. namedRows and namesOnlyRows compare a parsed Reply with the program's row channels;
 * namesOnlyRows needs those rows ascending for its binary searches.
 */
#include "app/scanlisttext.h"

#include <QStringList>

#include <algorithm>

namespace ScanListText {

QString format(QVector<int> channels)
{
    // channels is taken by value, so sorting and deduplicating leave the caller's vector alone;
    // {105,101,102,103,101} becomes 101,102,103,105 and formats as "101:103,105".
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    QStringList parts;
    int i = 0;
    while (i < channels.size()) {
        int j = i;
        // j extends the run while the next channel is exactly one higher.
        while (j + 1 < channels.size() && channels.at(j + 1) == channels.at(j) + 1)
            ++j;
        const int runLength = j - i + 1;
        if (runLength >= 3)
            parts << QStringLiteral("%1:%2").arg(channels.at(i)).arg(channels.at(j));
        else if (runLength == 2)
            parts << QStringLiteral("%1,%2").arg(channels.at(i)).arg(channels.at(j));
        else
            parts << QString::number(channels.at(i));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

Reply parse(const QString &answer)
{
    Reply reply;
    // This is compared before stripping, because the stripped form "13@" would otherwise come out
    // as a List with no elements.
    if (answer == QLatin1String("#13(@)")) {
        reply.status = Reply::Empty;
        return reply;
    }
    QString text = answer;
    // "#13(@101:103,105)" becomes "13@101:103,105", and whatever precedes the '@' is ignored
    // below.
    text.remove(QLatin1Char('(')).remove(QLatin1Char(')')).remove(QLatin1Char('#'));
    if (!text.contains(QLatin1Char('@')))
        return reply; // failed query or no list at all
    reply.status = Reply::List;
    // Only the text between the first and any second '@' is read.
    const QString list = text.section(QLatin1Char('@'), 1, 1);
    if (list.isEmpty())
        return reply;
    for (const QString &part : list.split(QLatin1Char(','))) {
        const QStringList ends = part.split(QLatin1Char(':'));
        bool okFirst = false;
        bool okLast = false;
        Element element;
        // A part with more than one ':' or an empty part leaves the flags false and marks the
        // reply as having bad elements.
        if (ends.size() == 1) {
            element.first = element.last = ends.at(0).trimmed().toInt(&okFirst);
            okLast = okFirst;
        } else if (ends.size() == 2) {
            element.first = ends.at(0).trimmed().toInt(&okFirst);
            element.last = ends.at(1).trimmed().toInt(&okLast);
        }
        if (okFirst && okLast)
            reply.elements.append(element);
        else
            reply.hasBadElements = true;
    }
    return reply;
}

QVector<int> namedRows(const Reply &reply, const QVector<int> &rows)
{
    QVector<int> named;
    for (const int channel : rows) {
        // Each row is tested against every element, and a reversed element (first > last) matches
        // nothing.
        const bool inList = std::any_of(reply.elements.cbegin(), reply.elements.cend(), [channel](const Element &e) {
            return e.first <= channel && channel <= e.last;
        });
        if (inList)
            named.append(channel);
    }
    return named;
}

bool namesOnlyRows(const Reply &reply, const QVector<int> &rows)
{
    if (reply.hasBadElements)
        return false;
    for (const Element &e : reply.elements) {
        if (e.first > e.last)
            return false; // names nothing the rows could hold
        // rows must be ascending; lower_bound and upper_bound bracket the rows inside [first,
        // last].
        const auto begin = std::lower_bound(rows.cbegin(), rows.cend(), e.first);
        const auto end = std::upper_bound(rows.cbegin(), rows.cend(), e.last);
        // The row count in the bracket must equal the range width, so every channel of the range
        // has a row. For 101:103 against rows {101,102,103,105}, both are 3. The qint64 arithmetic
        // keeps a range as wide as the whole int span from overflowing.
        if (qint64(end - begin) != qint64(e.last) - e.first + 1)
            return false;
    }
    return true;
}

} // namespace ScanListText
