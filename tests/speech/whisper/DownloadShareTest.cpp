#include "speech/whisper/DownloadShare.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

struct ShareCase {
  const char* what;
  QVector<qint64> sizes;
  qsizetype file;
  qint64 received;
  double share;
};

TEST(DownloadShare, CountsBytesWhenTheHubGaveEverySize) {
  const std::vector<ShareCase> cases = {
      {"nothing yet", {2, 2, 96}, 0, 0, 0.0},
      {"the small files done", {2, 2, 96}, 2, 0, 0.04},
      {"half the weights", {2, 2, 96}, 2, 48, 0.52},
      {"more than the hub said", {2, 2, 96}, 2, 500, 1.0},
      {"all done", {2, 2, 96}, 3, 0, 1.0},
      // One size unknown: each file is an equal share.
      {"a size unknown", {2, -1, 96}, 2, 48, 2.5 / 3},
      {"a size unknown, its file in transfer", {2, -1, 96}, 1, 10, 1.0 / 3},
      {"no files", {}, 0, 0, 1.0},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_DOUBLE_EQ(downloadShare(c.sizes, c.file, c.received), c.share);
  }
}

}  // namespace
}  // namespace brevio
