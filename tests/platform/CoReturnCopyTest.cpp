#include "platform/core/CoReturnCopy.h"

#include "support/AwaitTask.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <memory>

namespace brevio {
namespace {

struct Keeper {
  std::shared_ptr<int> kept = std::make_shared<int>(7);
  QCoro::Task<std::shared_ptr<int>> handOut() { co_return copyOf(kept); }
};

TEST(CoReturnCopy, AMemberHandedOutStaysWithItsOwnerForTheNextCaller) {
  Keeper keeper;
  const std::shared_ptr<int> original = keeper.kept;
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(test::awaitTask(keeper.handOut()), original) << "call " << call;
    EXPECT_EQ(keeper.kept, original) << "after call " << call;
  }
}

}  // namespace
}  // namespace brevio
