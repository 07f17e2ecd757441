#include "platform/speech/engine/MemoryRoom.h"
#include "platform/speech/engine/ModelAdmission.h"

#include <gtest/gtest.h>

namespace brevio::engine {
namespace {

constexpr long long kGiB = 1LL << 30;

TEST(MemoryRoom, ReadsWhatIsAvailableAndTheGroupsBounds) {
  const QByteArray meminfo = "MemTotal:       24000000 kB\nMemFree:          100000 kB\nMemAvailable:    2000000 kB\n";
  EXPECT_EQ(availableInMeminfo(meminfo), 2000000LL * 1024);
  EXPECT_EQ(availableInMeminfo("MemTotal: 24000000 kB\n"), std::nullopt);
  EXPECT_EQ(availableInMeminfo("MemAvailable: lots kB\n"), std::nullopt);
  const struct {
    const char* text;
    std::optional<long long> bytes;
  } groups[] = {
      {"max\n", std::nullopt},                  // the unified hierarchy's "no limit"
      {"9223372036854771712\n", std::nullopt},  // the older one's
      {"4294967296\n", 4294967296LL},
      {"", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const auto& group : groups) EXPECT_EQ(groupBytes(group.text), group.bytes) << group.text;
}

TEST(MemoryRoom, IsTheSmallerOfWhatIsAvailableAndWhatTheGroupStillAllows) {
  const struct {
    const char* name;
    MemoryReading reading;
    std::optional<long long> room;
  } cases[] = {
      {"nothing read", {}, std::nullopt},
      {"the machine alone", {8 * kGiB, std::nullopt, std::nullopt}, 8 * kGiB},
      {"a group tighter than the machine", {8 * kGiB, 3 * kGiB, 2 * kGiB}, 1 * kGiB},
      {"a machine tighter than its group", {1 * kGiB, 16 * kGiB, 2 * kGiB}, 1 * kGiB},
      {"a group already over its limit", {8 * kGiB, 2 * kGiB, 3 * kGiB}, 0},
      {"a group without the machine's figure", {std::nullopt, 4 * kGiB, 1 * kGiB}, 3 * kGiB},
  };
  for (const auto& c : cases) EXPECT_EQ(memoryRoom(c.reading), c.room) << c.name;
}

TEST(ModelAdmission, AModelLoadsOnlyWhereTheRoomCoversItsLoad) {
  const long long needed = modelLoadBytes(2508311120LL);
  EXPECT_GT(needed, 2508311120LL) << "a load takes more than its file: its first decodes follow";
  const struct {
    const char* name;
    MemoryReading reading;
    bool admitted;
  } cases[] = {
      {"plenty free", {16 * kGiB, std::nullopt, std::nullopt}, true},
      {"exactly enough", {needed, std::nullopt, std::nullopt}, true},
      {"a byte short", {needed - 1, std::nullopt, std::nullopt}, false},
      {"the machine has room, the group has not", {16 * kGiB, 4 * kGiB, 3 * kGiB}, false},
      {"nothing says how much there is", {}, true},
  };
  for (const auto& c : cases) {
    const ModelAdmission admission = admitModel(needed, c.reading);
    EXPECT_EQ(admission.admitted, c.admitted) << c.name;
    EXPECT_EQ(admission.needed, needed) << c.name;
  }
}

TEST(ModelAdmission, ARefusalSaysWhatItNeedsWhatIsFreeAndWhatGoesOn) {
  const ModelAdmission refused = admitModel(3'000'000'000LL, {1'200'000'000LL, std::nullopt, std::nullopt});
  ASSERT_FALSE(refused.admitted);
  EXPECT_EQ(memoryShortSentence(QStringLiteral("Parakeet"), refused, QStringLiteral("speech is transcribed with Whisper")),
            QStringLiteral("Parakeet needs about 3.0 GB of free memory and only 1.2 GB is free, so speech is transcribed "
                           "with Whisper. Close other programs to free memory."));
}

}  // namespace
}  // namespace brevio::engine
