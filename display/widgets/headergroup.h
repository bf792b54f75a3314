#ifndef HEADERGROUP_H
#define HEADERGROUP_H

#include <QString>

// One caption of a grouped header: spans sectionCount columns from firstSection.
struct HeaderGroup
{
    QString title;
    int firstSection = 0;
    int sectionCount = 0;
};

#endif // HEADERGROUP_H
