#pragma once

#include <QDir>
#include <QString>

#include <algorithm>
#include <vector>

// Figures shared by the benchmarks.

// The value at rank p * size of the sorted figures (p 0.5: the median); 0 for none.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

// An empty directory at path, whatever an earlier run left there.
inline QString freshDir(const QString &path)
{
    QDir dir(path);
    dir.removeRecursively();
    QDir().mkpath(dir.path());
    return dir.path();
}

// The same for the folder name inside base.
inline QString freshDir(const QString &base, const QString &name)
{
    return freshDir(QDir(base).filePath(name));
}
