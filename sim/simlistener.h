#ifndef SIMLISTENER_H
#define SIMLISTENER_H

#include <QTcpServer>

// A listening socket that hands over each accepted connection as a bare
// descriptor: the simulator does its own non-blocking reads and writes,
// which costs far fewer system calls per exchange than QTcpSocket.
class SimListener : public QTcpServer
{
    Q_OBJECT
public:
    using QTcpServer::QTcpServer;

signals:
    void accepted(qintptr descriptor);

protected:
    void incomingConnection(qintptr descriptor) override { emit accepted(descriptor); }
};

#endif // SIMLISTENER_H
