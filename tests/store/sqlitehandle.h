#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <atomic>

// The SQLite handle under a Qt connection, for what Qt does not show: the statements
// a connection runs, and its busy handler.
inline sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Counts the statements run on one connection while it lives (trigger programs and
// each run of a prepared statement included).
class StatementCounter
{
public:
    explicit StatementCounter(const QSqlDatabase &db)
        : m_handle(sqliteHandle(db))
    {
        if (m_handle)
            sqlite3_trace_v2(m_handle, SQLITE_TRACE_STMT, &StatementCounter::traced, this);
    }
    ~StatementCounter()
    {
        if (m_handle)
            sqlite3_trace_v2(m_handle, 0, nullptr, nullptr);
    }
    StatementCounter(const StatementCounter &) = delete;
    StatementCounter &operator=(const StatementCounter &) = delete;

    bool isValid() const { return m_handle != nullptr; }
    int count() const { return m_count.load(); }

private:
    static int traced(unsigned, void *self, void *, void *)
    {
        static_cast<StatementCounter *>(self)->m_count.fetch_add(1);
        return 0;
    }

    sqlite3 *m_handle = nullptr;
    std::atomic<int> m_count{0};
};
