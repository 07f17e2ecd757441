// A model file read a range at a time: each range's bytes those the digest
// was checked over, only what is needed held, and a file that changed after
// its check refused with a sentence rather than read.
#include "platform/speech/engine/CheckedModelFile.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

namespace brevio::engine {
namespace {

using Cause = ModelFileAccessError::Cause;

constexpr size_t kChunk = size_t{64} << 10;

struct WrittenFile {
  QString path;
  QByteArray bytes;
  std::string sha256;
};

// Random bytes over a few dozen chunks and a ragged tail.
WrittenFile writeRandomFile(size_t size = 40 * kChunk + 1234) {
  const QDir folder(brevio::test::makeTempFolder(QStringLiteral("checked-model-file")));
  WrittenFile written{folder.filePath(QStringLiteral("weights.bin")), QByteArray(qsizetype(size), '\0'), {}};
  std::mt19937 random(7);
  for (char& byte : written.bytes) byte = static_cast<char>(random());
  QFile file(written.path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  EXPECT_EQ(file.write(written.bytes), written.bytes.size());
  written.sha256 = QCryptographicHash::hash(written.bytes, QCryptographicHash::Sha256).toHex().toStdString();
  return written;
}

std::span<const std::byte> rangeOf(const CheckedModelFile& file, size_t from, size_t size) {
  return file.bytes().subspan(from, size);
}

QByteArray textOf(std::span<const std::byte> range) {
  return QByteArray(reinterpret_cast<const char*>(range.data()), qsizetype(range.size()));
}

// What a load cannot get from a file: its cause, so each case says which.
std::optional<Cause> refusalOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const ModelFileAccessError& error) {
    EXPECT_EQ(std::string(error.what()).back(), '.') << error.what();
    return error.cause();
  }
  return std::nullopt;
}

TEST(CheckedModelFile, GivesTheCheckedBytesOfARangeAndHoldsOnlyTheChunksItCovers) {
  const WrittenFile written = writeRandomFile();
  const CheckedModelFile file(written.path, written.sha256);
  ASSERT_EQ(file.bytes().size(), size_t(written.bytes.size()));
  EXPECT_EQ(file.heldBytes(), 0u) << "the check holds nothing of the file";

  const size_t from = 5 * kChunk + 100, size = 3 * kChunk;
  file.need(rangeOf(file, from, size));
  EXPECT_EQ(textOf(rangeOf(file, from, size)), written.bytes.mid(qsizetype(from), qsizetype(size)));
  EXPECT_EQ(file.heldBytes(), 4 * kChunk);

  // Whole pages inside the range go back; the edges' pages stay for the
  // ranges beside it.
  file.release(rangeOf(file, from, size));
  EXPECT_LT(file.heldBytes(), 2 * kChunk);
  const size_t tail = written.bytes.size() - 10;
  file.need(rangeOf(file, tail, 10));
  EXPECT_EQ(textOf(rangeOf(file, tail, 10)), written.bytes.right(10));
  file.need(rangeOf(file, from, size));
  EXPECT_EQ(textOf(rangeOf(file, from, size)), written.bytes.mid(qsizetype(from), qsizetype(size)))
      << "a range given back reads as it was once needed again";
  EXPECT_EQ(file.mostHeldBytes(), 4 * kChunk + size_t(sysconf(_SC_PAGESIZE)));
  file.releaseAll();
  EXPECT_EQ(file.heldBytes(), 0u);
}

struct LaterChange {
  const char* name;
  std::function<void(QFile&)> change;
  std::optional<Cause> says;  // of a read of the changed chunk; none: it reads as checked
};

class ChangedAfterTheCheck : public testing::TestWithParam<LaterChange> {};

TEST_P(ChangedAfterTheCheck, IsRefusedWhereARangeReadsWhatTheCheckDidNotSee) {
  const WrittenFile written = writeRandomFile();
  const CheckedModelFile file(written.path, written.sha256);
  const size_t changedAt = 30 * kChunk + 7;
  {
    QFile other(written.path);
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    ASSERT_TRUE(other.seek(qint64(changedAt)));
    GetParam().change(other);
  }
  EXPECT_EQ(refusalOf([&] { file.need(rangeOf(file, 2 * kChunk, kChunk)); }), std::nullopt)
      << "a chunk the change left alone still reads";
  EXPECT_EQ(textOf(rangeOf(file, 2 * kChunk, kChunk)), written.bytes.mid(2 * kChunk, kChunk));
  EXPECT_EQ(refusalOf([&] { file.need(rangeOf(file, changedAt, 1)); }), GetParam().says);
  // A copy out of the file is checked alike, whether the change lies in a
  // chunk it covers whole or in part.
  for (const auto& [from, size] : {std::pair{changedAt - 7 - kChunk, 3 * kChunk}, std::pair{changedAt - 3, size_t{9}}}) {
    std::vector<std::byte> into(size);
    EXPECT_EQ(refusalOf([&] { file.copy(from, into); }), GetParam().says) << from << " + " << size;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedAfterTheCheck,
    testing::Values(LaterChange{"one_byte_rewritten", [](QFile& f) { f.write("x", 1); }, Cause::changed},
                    LaterChange{"cut_short", [](QFile& f) { f.resize(f.pos()); }, Cause::cutShort},
                    LaterChange{"the_same_byte_written_again", [](QFile& f) {
                                  QByteArray same = f.peek(1);
                                  f.write(same);
                                }, std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

// Ranges copied out, from several threads at once, are the file's bytes,
// whatever chunks they begin and end in; none of them is held by the file.
TEST(CheckedModelFile, CopiesCheckedRangesIntoTheCallersMemoryHoldingNone) {
  const WrittenFile written = writeRandomFile();
  const CheckedModelFile file(written.path, written.sha256);
  const size_t size = file.bytes().size();
  const std::vector<std::pair<size_t, size_t>> ranges = {
      {0, 8}, {3, kChunk}, {kChunk, kChunk}, {kChunk - 1, 2}, {2 * kChunk + 5, 17 * kChunk}, {size - 1234, 1234},
      {size - kChunk - 3, kChunk + 3}, {0, size}};
  std::vector<std::vector<std::byte>> copies(ranges.size());
  std::vector<std::thread> readers;
  for (size_t r = 0; r < ranges.size(); ++r)
    readers.emplace_back([&, r] {
      copies[r].resize(ranges[r].second);
      file.copy(ranges[r].first, copies[r]);
    });
  for (std::thread& reader : readers) reader.join();
  for (size_t r = 0; r < ranges.size(); ++r)
    EXPECT_EQ(textOf(copies[r]), written.bytes.mid(qsizetype(ranges[r].first), qsizetype(ranges[r].second)))
        << ranges[r].first << " + " << ranges[r].second;
  EXPECT_EQ(file.mostHeldBytes(), 0u);
  std::vector<std::byte> past(2);
  EXPECT_THROW(file.copy(size - 1, past), std::out_of_range);
}

TEST(CheckedModelFile, AFileUnlikeItsDigestIsRefusedBeforeAnyRangeIsRead) {
  WrittenFile written = writeRandomFile();
  std::string other = written.sha256;
  other[10] = other[10] == '0' ? '1' : '0';
  EXPECT_EQ(refusalOf([&] { CheckedModelFile(written.path, other); }), Cause::changed);
  EXPECT_EQ(refusalOf([&] { CheckedModelFile(written.path + QStringLiteral(".missing"), written.sha256); }),
            Cause::unreadable);
}

TEST(CheckedModelFile, WithoutADigestReadsTheFileAsItIs) {
  const WrittenFile written = writeRandomFile(3 * kChunk);
  const CheckedModelFile file(written.path);
  file.need(file.bytes());
  EXPECT_EQ(textOf(file.bytes()), written.bytes);
}

}  // namespace
}  // namespace brevio::engine
