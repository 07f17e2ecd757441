#pragma once

#include <QVector>

#include <utility>

namespace brevio {

// A long take cut into pieces of at most `maxSamples`, each ending in the
// quietest 100 ms of its second half (keeping `padding` samples clear of the
// limit), so words are not split. Each piece is (offset, samples).
QVector<std::pair<qsizetype, QVector<float>>> chunkTakeByVoice(const QVector<float>& samples, qsizetype maxSamples,
                                                                qsizetype padding);

}  // namespace brevio
