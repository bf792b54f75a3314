#ifndef SCANLISTTEXT_H
#define SCANLISTTEXT_H

#include <QString>
#include <QVector>

// The scan list as text: what "ROUT:SCAN (@%1)" carries and what
// "ROUT:SCAN?" answers.
namespace ScanListText {

// Ascending channel numbers with runs of three or more as "first:last" and
// runs of two as "a,b": 101:103,105,107,108,201. No channels give "".
QString format(QVector<int> channels);

// One element of an answer: a channel, or every channel from first to last.
struct Element
{
    int first = 0;
    int last = 0;
};

struct Reply
{
    enum Status {
        Failed, // empty answer or no list in it: nothing is known
        Empty,  // exactly "#13(@)": the instrument scans nothing
        List
    };
    Status status = Failed;
    QVector<Element> elements;
    // Some element was empty or not a number.
    bool hasBadElements = false;
};

Reply parse(const QString &answer);

// The channels of rows (ascending, no duplicates) that the reply names.
// Walks the rows, never a range's span, so any range costs the same.
QVector<int> namedRows(const Reply &reply, const QVector<int> &rows);

// True when every element names only channels that have a row: the rows then
// hold the instrument's whole list.
bool namesOnlyRows(const Reply &reply, const QVector<int> &rows);

} // namespace ScanListText

#endif // SCANLISTTEXT_H
