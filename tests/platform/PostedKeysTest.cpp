#include "platform/desktop/PostedKeys.h"

#include <gtest/gtest.h>

namespace brevio {
namespace {

constexpr unsigned kControl = 37;
constexpr unsigned kV = 55;

void postPaste(PostedKeys& keys) {
  keys.post(kControl, true);
  keys.post(kV, true);
  keys.post(kV, false);
  keys.post(kControl, false);
}

TEST(PostedKeys, OwnKeysSeenBackAreOursHoweverLateTheyCome) {
  // No clock: a paste handed back long after it was posted is still ours.
  PostedKeys keys;
  postPaste(keys);
  EXPECT_TRUE(keys.claim(kControl, true));
  EXPECT_TRUE(keys.claim(kV, true));
  EXPECT_TRUE(keys.claim(kV, false));
  EXPECT_TRUE(keys.claim(kControl, false));
  EXPECT_EQ(keys.size(), 0u);
}

TEST(PostedKeys, AnotherProgramsSyntheticKeyIsNotOurs) {
  PostedKeys keys;
  postPaste(keys);
  EXPECT_FALSE(keys.claim(42, true));
  EXPECT_FALSE(keys.claim(99, false));
  // The foreign keys left ours waiting where they were.
  EXPECT_EQ(keys.size(), 4u);
  EXPECT_TRUE(keys.claim(kControl, true));
}

TEST(PostedKeys, AKeyThatNeverCameBackIsForgottenByTheNextOneSeen) {
  // A press of a modifier the device holds already makes no event; the
  // server keeps our order, so the next key seen back says it never will come.
  PostedKeys keys;
  postPaste(keys);
  EXPECT_TRUE(keys.claim(kV, true));
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_TRUE(keys.claim(kV, false));
  EXPECT_TRUE(keys.claim(kControl, false));
  EXPECT_EQ(keys.size(), 0u);
}

TEST(PostedKeys, KeepsABoundedNumberNeverSeenBack) {
  PostedKeys keys;
  for (std::size_t i = 0; i < PostedKeys::kMostKept + 10; ++i) keys.post(unsigned(i % 200) + 8, true);
  EXPECT_EQ(keys.size(), PostedKeys::kMostKept);
}

}  // namespace
}  // namespace brevio
