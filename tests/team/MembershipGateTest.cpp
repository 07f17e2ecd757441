#include "team/MembershipGate.h"

#include "support/AwaitTask.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace brevio;

namespace {

// Enters, notes its name and leaves.
QCoro::Task<void> holdBriefly(MembershipGate& gate, QStringList* order, QString name) {
  co_await gate.enter();
  MembershipGate::Held held(gate);
  order->append(name);
}

QCoro::Task<void> failHalfway(MembershipGate& gate, QStringList* order) {
  co_await gate.enter();
  MembershipGate::Held held(gate);
  order->append(QStringLiteral("failing"));
  throw std::runtime_error("the device list could not be fetched");
}

void settle() {
  for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
}

}  // namespace

TEST(MembershipGate, AFreeGateIsTakenWithoutSuspending) {
  MembershipGate gate;
  QStringList order;
  auto task = holdBriefly(gate, &order, "A");
  EXPECT_EQ(order, QStringList{"A"});  // ran to its end before any event loop turn
  EXPECT_FALSE(gate.isBusy());
  test::awaitTask(std::move(task));
}

TEST(MembershipGate, WaitersGetTheGateInTheOrderTheyAskedAndNewcomersQueueBehind) {
  MembershipGate gate;
  QStringList order;
  QCoro::Task<void> a = [&]() -> QCoro::Task<void> {
    co_await gate.enter();
    order.append("A");
  }();
  EXPECT_TRUE(gate.isBusy());
  auto b = holdBriefly(gate, &order, "B");
  auto c = holdBriefly(gate, &order, "C");
  EXPECT_EQ(gate.waiting(), 2);
  gate.leave();  // A hands over to B, which resumes from the event loop
  auto d = holdBriefly(gate, &order, "D");  // arrives before B has run
  settle();
  EXPECT_EQ(order, (QStringList{"A", "B", "C", "D"}));
  EXPECT_FALSE(gate.isBusy());
  EXPECT_EQ(gate.waiting(), 0);
}

TEST(MembershipGate, AFailingHolderHasLeftWhenItsErrorArrives) {
  MembershipGate gate;
  QStringList order;
  QCoro::Task<void> first = [&]() -> QCoro::Task<void> { co_await gate.enter(); }();
  auto failing = failHalfway(gate, &order);
  auto next = holdBriefly(gate, &order, "next");
  gate.leave();
  EXPECT_THROW(test::awaitTask(std::move(failing)), std::runtime_error);
  settle();
  EXPECT_EQ(order, (QStringList{"failing", "next"}));
  EXPECT_FALSE(gate.isBusy());
}
