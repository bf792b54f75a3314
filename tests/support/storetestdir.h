#pragma once

#include <QTemporaryDir>

// A fresh temporary directory for one store test, with the store's clock fixed at an
// instant; the clock goes back to the system's when the object goes.
class StoreTestDir
{
public:
    explicit StoreTestDir(qint64 nowMs);
    ~StoreTestDir();
    StoreTestDir(const StoreTestDir &) = delete;
    StoreTestDir &operator=(const StoreTestDir &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
