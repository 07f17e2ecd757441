#include "platform/speech/engine/HeldModelFile.h"

#include "platform/speech/engine/AddressSpace.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevio::engine {
namespace {

constexpr size_t kFileSize = size_t{128} << 20;  // read as four slices side by side

std::byte patternAt(size_t offset) { return static_cast<std::byte>((offset * 2654435761u) >> 13); }

QString patternFile() {
  const QString path = QDir(brevio::test::makeTempFolder(QStringLiteral("model-file"))).filePath(QStringLiteral("weights.bin"));
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  QByteArray chunk(1 << 20, '\0');
  for (size_t at = 0; at < kFileSize; at += size_t(chunk.size())) {
    for (qsizetype i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(patternAt(at + size_t(i)));
    file.write(chunk);
  }
  return path;
}


// How a hold ended in a child whose address space was capped.
enum Outcome { heldIntact = 0, refusedForMemory = 1, heldOtherBytes = 2, failedOtherwise = 3 };

struct AddressCap {
  const char* name;
  long long roomBeyondTheFile;  // bytes of address space beyond the file's own
  Outcome outcome;
};

class CappedAddressSpace : public testing::TestWithParam<AddressCap> {};

// Names the file a re-run of this test binary holds under the cap.
constexpr char kCappedChildFile[] = "BREVIO_CAPPED_HOLD_FILE";

// The child's part: caps its address space, holds the file, and exits with
// how that went.
[[noreturn]] void holdUnderTheCap(const QString& path, long long roomBeyondTheFile) {
  // Threads ask for stacks larger than any the process left in its cache,
  // so that every reader needs address space of its own.
  pthread_attr_t wideStacks;
  ::pthread_attr_init(&wideStacks);
  ::pthread_attr_setstacksize(&wideStacks, size_t{64} << 20);
  ::pthread_setattr_default_np(&wideStacks);
  // The cap is the address space in use now plus the file and the room;
  // anything mapped between the look and the cap (by a thread that a busy
  // machine let run only then) would be taken from the room. It is set
  // again until a look after it finds the address space as it was.
  rlimit capped{};
  ::getrlimit(RLIMIT_AS, &capped);
  for (std::optional<long long> inUse = addressSpaceInUse();;) {
    if (inUse.value_or(0) <= 0) ::_exit(failedOtherwise);
    capped.rlim_cur = static_cast<rlim_t>(*inUse + static_cast<long long>(kFileSize) + roomBeyondTheFile);
    ::setrlimit(RLIMIT_AS, &capped);
    const std::optional<long long> after = addressSpaceInUse();
    if (after == inUse) break;
    inUse = after;
  }
  try {
    const HeldModelFile file(path);
    const auto bytes = file.bytes();
    for (size_t at = 0; at < bytes.size(); at += 4093)
      if (bytes[at] != patternAt(at)) ::_exit(heldOtherBytes);
    ::_exit(bytes.size() == kFileSize ? heldIntact : heldOtherBytes);
  } catch (const ModelFileAccessError& error) {
    ::_exit(error.cause() == ModelFileAccessError::Cause::noMemory ? refusedForMemory : failedOtherwise);
  } catch (...) {
    ::_exit(failedOtherwise);
  }
}

// In a child, so that the cap leaves the test binary alone; a signal or an
// abort there shows as a child that did not exit. The child is this test
// binary started anew on this one test, not a fork: a forked copy of a
// process with threads may not start threads of its own.
TEST_P(CappedAddressSpace, CopiesWithTheThreadsThereAreOrFailsWithAnAccessError) {
  if (qEnvironmentVariableIsSet(kCappedChildFile))
    holdUnderTheCap(qEnvironmentVariable(kCappedChildFile), GetParam().roomBeyondTheFile);
  const QString path = patternFile();
  const testing::TestInfo* self = testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name();
  const std::string program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().toStdString();
  ASSERT_FALSE(program.empty());
  // What exec needs is made before the fork: between the two, the child
  // makes only async-signal-safe calls.
  std::vector<std::string> environment;
  // The BLAS library this binary links starts a thread per core as it
  // loads, each of which maps a buffer of its own whenever it first runs:
  // on a busy machine, that may be while the child sets its cap. The child
  // runs with none of them, so that what it maps is what the hold maps.
  constexpr std::string_view kBlasThreads = "OPENBLAS_NUM_THREADS=";
  for (char** entry = environ; *entry; ++entry)
    if (!std::string_view(*entry).starts_with(kBlasThreads)) environment.emplace_back(*entry);
  environment.push_back(std::string(kBlasThreads) + "1");
  environment.push_back(std::string(kCappedChildFile) + "=" + QFile::encodeName(path).toStdString());
  std::vector<char*> environmentPointers;
  for (std::string& entry : environment) environmentPointers.push_back(entry.data());
  environmentPointers.push_back(nullptr);
  const char* const arguments[] = {program.c_str(), filter.c_str(), nullptr};
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execve(program.c_str(), const_cast<char* const*>(arguments), environmentPointers.data());
    ::_exit(failedOtherwise);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Caps, CappedAddressSpace,
    testing::Values(
        // Room for the copy in its large pages, not for one more reader's
        // stack: this thread reads every slice itself.
        AddressCap{"no_room_for_reader_threads", 6LL << 20, heldIntact},
        AddressCap{"no_room_for_the_copy", -(static_cast<long long>(kFileSize) / 2), refusedForMemory}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace brevio::engine
