#pragma once

#include "brain/BrainProvider.h"
#include "brain/RelayCredential.h"
#include "platform/core/SecretStore.h"
#include "platform/core/UserDefaults.h"
#include "support/PumpUntil.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <optional>

// Readable values in failure messages.
namespace brevio {
inline void PrintTo(const BrainError& error, std::ostream* out) {
  *out << error.domain.toStdString() << ' ' << error.code << ": " << error.message.toStdString();
}
}  // namespace brevio

namespace brevio::test {

namespace detail {
template <typename T>
QCoro::Task<void> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out) {
  *out = co_await std::move(task);
}
}  // namespace detail

// Runs the event loop until `task` completes; nothing after 10 s of real
// time (a hang fails the test instead of blocking the suite).
template <typename T>
std::optional<T> awaitTask(QCoro::Task<T> task, int limitMs = 10000) {
  auto out = std::make_shared<std::optional<T>>();
  detail::storeResult(std::move(task), out);
  test::pumpUntil([&] { return out->has_value(); }, limitMs);
  return *out;
}

// Every chunk of a reply, in order, and how it ended.
struct CollectedReply {
  QStringList chunks;
  std::optional<BrainError> error;
  QString text() const { return chunks.join(QString()); }
};

inline QCoro::Task<CollectedReply> collectChunks(BrainStream stream) {
  CollectedReply reply;
  while (const std::optional<QString> chunk = co_await stream.next()) reply.chunks.append(*chunk);
  reply.error = stream.error();
  co_return reply;
}

inline CollectedReply collect(BrainStream stream) {
  std::optional<CollectedReply> reply = awaitTask(collectChunks(std::move(stream)));
  EXPECT_TRUE(reply.has_value()) << "the reply never ended";
  return reply.value_or(CollectedReply{});
}

// Private defaults and an in-memory keyring for one test.
class BrainTest : public ::testing::Test {
 protected:
  BrainTest() : m_defaults(QDir(makeTempFolder(QStringLiteral("defaults"))).filePath(QStringLiteral("d.json"))) {
    UserDefaults::overrideStandard(&m_defaults);
    RelayCredential::resetForTesting();
  }
  ~BrainTest() override {
    RelayCredential::resetForTesting();
    UserDefaults::overrideStandard(nullptr);
  }

  UserDefaults& defaults() { return m_defaults; }
  InMemorySecretStore& keyring() { return m_keyring.store; }

 private:
  UserDefaults m_defaults;
  ScopedInMemorySecretStore m_keyring;
};

}  // namespace brevio::test
