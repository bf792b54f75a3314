#pragma once

#include <QMetaType>

// Outcome of one CSV export, carried across threads by exportFinished.
enum ExportResult {
    ExportSuccess = 0,     // every sample of the range was written; the parts stay
    ExportFileError = 1,   // a part file could not be created
    ExportNoData = 2,      // nothing to export
    ExportDbError = 3,     // no store, or a file, connection or statement failed while reading
    ExportCancelled = 4,   // stopped on request
    ExportWriteError = 5,  // writing, flushing or closing a part failed
};

Q_DECLARE_METATYPE(ExportResult)
