#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "audio/PulseContext.h"

namespace brevio {

class MicEngine;

// Four-character transport codes, as the lid rule and the diagnostics name them.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
         (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

namespace Transport {
inline constexpr std::uint32_t builtIn = fourCharCode("bltn");
inline constexpr std::uint32_t usb = fourCharCode("usb ");
inline constexpr std::uint32_t bluetooth = fourCharCode("blue");
inline constexpr std::uint32_t bluetoothLE = fourCharCode("blea");
inline constexpr std::uint32_t continuityWired = fourCharCode("ccwd");
inline constexpr std::uint32_t continuityWireless = fourCharCode("ccwl");
inline constexpr std::uint32_t displayPort = fourCharCode("dprt");
inline constexpr std::uint32_t hdmi = fourCharCode("hdmi");
inline constexpr std::uint32_t thunderbolt = fourCharCode("thun");
inline constexpr std::uint32_t pci = fourCharCode("pci ");
inline constexpr std::uint32_t fireWire = fourCharCode("1394");
inline constexpr std::uint32_t avb = fourCharCode("eavb");
inline constexpr std::uint32_t airPlay = fourCharCode("airp");
inline constexpr std::uint32_t virtualDevice = fourCharCode("virt");
inline constexpr std::uint32_t aggregate = fourCharCode("grup");
inline constexpr std::uint32_t autoAggregate = fourCharCode("fgrp");
}  // namespace Transport

struct AudioInputDevice {
  std::uint32_t id = 0;  // the server's source index
  QString uid;           // the source name: what a choice stores
  QString name;          // the description, else the uid
  std::uint32_t transport = 0;
  bool operator==(const AudioInputDevice&) const = default;
};

// Where the device list comes from: the sound server, or a table in tests.
class AudioDeviceDirectory {
 public:
  virtual ~AudioDeviceDirectory() = default;
  virtual std::vector<PulseSourceInfo> sources() = 0;
  virtual std::optional<QString> defaultSourceName() = 0;
};

inline constexpr char kMeetingInputDeviceKey[] = "meetingInputDeviceUID";
inline constexpr char kDictationInputDeviceKey[] = "dictationInputDeviceUID";

// The program's knowledge of microphones. Stateless: every call asks the
// server afresh, except for the cached built-in microphone.
namespace AudioInputDevices {

struct Chosen {
  AudioInputDevice device;
  bool operator==(const Chosen&) const = default;
};
struct Missing {
  QString uid;
  bool operator==(const Missing&) const = default;
};
struct Automatic {
  bool operator==(const Automatic&) const = default;
};
using Resolution = std::variant<Chosen, Missing, Automatic>;

struct Use {
  AudioInputDevice device;
  bool operator==(const Use&) const = default;
};
struct Keep {
  bool operator==(const Keep&) const = default;
};
struct NoMic {
  bool operator==(const NoMic&) const = default;
};
using LidSubstitution = std::variant<Use, Keep, NoMic>;

// Tests replace the sound server and the lid's state files.
void setDirectory(std::shared_ptr<AudioDeviceDirectory> directory);
void setLidFolder(const QString& folder);  // default /proc/acpi/button/lid; each lid has a "state" file

std::uint32_t transportOf(const PulseSourceInfo& source);
bool isHidden(const PulseSourceInfo& source);

std::vector<AudioInputDevice> inputDevices();
std::vector<AudioInputDevice> available();
Resolution device(const std::optional<QString>& uid);
void dropHiddenChoices();
std::optional<QString> storedChoice(const QString& key);
void setChosenUID(const std::optional<QString>& uid, const QString& key);
std::optional<std::uint32_t> defaultInputDevice();
bool isLidClosed();
LidSubstitution lidSubstitution(std::optional<std::uint32_t> id);
LidSubstitution substitute(const std::optional<AudioInputDevice>& current, bool lidClosed,
                           const std::vector<AudioInputDevice>& among);
std::optional<std::uint32_t> builtInMicrophone();
std::optional<QString> uidOf(std::uint32_t id);
std::optional<QString> nameOf(std::uint32_t id);
std::optional<std::uint32_t> deviceID(const QString& uid);
std::optional<std::uint32_t> currentDevice(MicEngine& engine);
QString transportName(std::uint32_t transport);
QString fourCharText(std::uint32_t code);

QString audioDiagnosticsReport(const QString& title, MicEngine* engine);
void logAudioDiagnostics(const QString& title, MicEngine* engine);

}  // namespace AudioInputDevices
}  // namespace brevio
