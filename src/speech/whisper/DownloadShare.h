#pragma once

#include <QVector>
#include <QtGlobal>

namespace brevio {

// How far a download of several files has come, by their bytes: `sizes` are
// the files' lengths as the hub gave them (below 1 when unknown), `file` the
// one in transfer and `received` its bytes so far. Without every size, each
// file counts as an equal share.
double downloadShare(const QVector<qint64>& sizes, qsizetype file, qint64 received);

}  // namespace brevio
