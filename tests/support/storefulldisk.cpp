/*
 * Makes writes into a directory fail after kib kilobytes, first by mounting a small tmpfs on it
 * and, when that fails, by lowering this process's soft file-size limit. The constructor records
 * which way worked, and release(), also called by the destructor, undoes it.
 */
#include "support/storefulldisk.h"

#include <QProcess>

#include <csignal>
#include <sys/resource.h>

namespace {
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

StoreFullDisk::StoreFullDisk(const QString &dir, int kib)
    : m_dir(dir)
{
    // The mount needs privileges; when it fails, the code falls back to the file-size limit.
    m_mounted = run(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=%1k").arg(kib), QStringLiteral("tmpfs"), dir});
    if (m_mounted)
        return;
    rlimit old{};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0)
        return;
    m_oldSoft = old.rlim_cur;
    m_oldHard = old.rlim_max;
    // A write past the limit would otherwise raise SIGXFSZ and end the process; with the signal
    // ignored, the write fails instead.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // kib 64 gives a soft limit of 65536 bytes; the hard limit is left as it was, so the old
    // values can be restored.
    small.rlim_cur = static_cast<rlim_t>(kib) * 1024;
    m_limited = setrlimit(RLIMIT_FSIZE, &small) == 0;
}

StoreFullDisk::~StoreFullDisk()
{
    release();
}

QString StoreFullDisk::method() const
{
    return m_mounted ? QStringLiteral("tmpfs") : (m_limited ? QStringLiteral("rlimit") : QStringLiteral("none"));
}

void StoreFullDisk::release()
{
    if (m_mounted) {
        // -l detaches lazily, so the unmount goes through even while files on it are still open.
        run(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir});
        m_mounted = false;
    }
    if (m_limited) {
        rlimit old{};
        old.rlim_cur = static_cast<rlim_t>(m_oldSoft);
        old.rlim_max = static_cast<rlim_t>(m_oldHard);
        setrlimit(RLIMIT_FSIZE, &old);
        m_limited = false;
    }
}
