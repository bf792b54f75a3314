#pragma once

#include <QString>

// A directory where writes fail after a few kilobytes: a small tmpfs mounted on it
// (as root), or, where mounting is refused, a file-size limit for this process
// (RLIMIT_FSIZE with SIGXFSZ ignored) for as long as the object lives.
class StoreFullDisk
{
public:
    StoreFullDisk(const QString &dir, int kib);
    ~StoreFullDisk();
    StoreFullDisk(const StoreFullDisk &) = delete;
    StoreFullDisk &operator=(const StoreFullDisk &) = delete;

    bool isActive() const { return m_mounted || m_limited; }
    // "tmpfs" or "rlimit"
    QString method() const;
    // Lifts the limit (or unmounts) early, e.g. before reading the files back.
    void release();

private:
    QString m_dir;
    bool m_mounted = false;
    bool m_limited = false;
    unsigned long long m_oldSoft = 0;
    unsigned long long m_oldHard = 0;
};
