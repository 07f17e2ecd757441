#include "speech/whisper/DownloadShare.h"

#include <algorithm>

namespace brevio {

double downloadShare(const QVector<qint64>& sizes, qsizetype file, qint64 received) {
  if (sizes.isEmpty()) return 1.0;
  file = std::clamp<qsizetype>(file, 0, sizes.size());
  const bool everySizeKnown = std::all_of(sizes.begin(), sizes.end(), [](qint64 size) { return size > 0; });
  if (!everySizeKnown) {
    const qint64 size = file < sizes.size() ? sizes[file] : 0;
    const double inFile = size > 0 ? std::clamp(double(received) / double(size), 0.0, 1.0) : 0.0;
    return std::min(1.0, (double(file) + inFile) / double(sizes.size()));
  }
  double total = 0;
  double done = 0;
  for (qsizetype index = 0; index < sizes.size(); ++index) {
    total += double(sizes[index]);
    if (index < file) done += double(sizes[index]);
  }
  if (file < sizes.size()) done += double(std::clamp<qint64>(received, 0, sizes[file]));
  return done / total;
}

}  // namespace brevio
