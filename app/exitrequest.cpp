/*
 * Keeps an exit request in an atomic flag and makes the Qt loop quit.
 */
#include "app/exitrequest.h"

#include <QCoreApplication>

#include <atomic>

namespace {
std::atomic<bool> requested{false};
}

void requestExit()
{
    requested = true;
    QCoreApplication::quit();
}

bool exitRequested()
{
    return requested;
}
