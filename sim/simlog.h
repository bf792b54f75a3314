#ifndef SIMLOG_H
#define SIMLOG_H

#include <QByteArray>
#include <QFile>
#include <QString>

// The simulator's exchange log: one line per line received or sent and per
// event, "<local time with ms>\t<connection>\t<RX|TX|EV>\t<text>".
class SimLog
{
public:
    bool open(const QString &path, QString *error);
    bool isOpen() const { return m_file.isOpen(); }
    void write(const QByteArray &connection, const char *direction, const QByteArray &text);
    void flush();

private:
    QFile m_file;
    QByteArray m_pending;
    qint64 m_second = -1;
    QByteArray m_secondText;
};

#endif // SIMLOG_H
