#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace brevio::test {

// Runs `work` in a forked child as an ordinary user, where a folder's modes
// hold (root passes every permission check): the user "nobody" (65534)
// when the test runs as root, the test's own user otherwise. `work` makes
// its own files in `folder`, a fresh folder that user owns under /tmp, and
// returns what the parent checks. None when the child could not become
// that user or died.
std::optional<QByteArray> asOrdinaryUser(const std::function<QByteArray(const QString& folder)>& work);

}  // namespace brevio::test
