#pragma once

#include <QString>

#include <optional>

namespace brevio::engine {

// What the machine says about the memory a new model could take: the
// kernel's estimate of what can be had without swapping, and the limit and
// use of the control group this process is charged to. Each is none when it
// cannot be read or sets no bound.
struct MemoryReading {
  std::optional<long long> available;   // MemAvailable of /proc/meminfo
  std::optional<long long> groupLimit;  // memory.max (memory.limit_in_bytes on the older hierarchy)
  std::optional<long long> groupUsage;  // memory.current (memory.usage_in_bytes)
};

// The bytes a new allocation can take before the kernel reclaims from this
// process or ends it: the smaller of what is available and what the group
// still allows; none when nothing bounds it.
std::optional<long long> memoryRoom(const MemoryReading& reading);

// Reads /proc/meminfo and this process's control group. When the variable
// BREVIO_MEMORY_FILES names a folder, its `meminfo`, `memory.max` and
// `memory.current` are read instead, so a test can stage a machine short
// of memory.
MemoryReading readMemory();

// Parses the text of /proc/meminfo (MemAvailable) and of a group's limit and
// use files ("max" sets no bound); exposed for tests.
std::optional<long long> availableInMeminfo(const QByteArray& meminfo);
std::optional<long long> groupBytes(const QByteArray& text);

// "1.4 GB": bytes in decimal gigabytes, as the sentences a user reads give them.
QString gigabytesText(long long bytes);

}  // namespace brevio::engine
