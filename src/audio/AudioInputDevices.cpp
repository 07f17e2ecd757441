#include "audio/AudioInputDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "audio/AudioLog.h"
#include "audio/MicEngine.h"
#include "platform/core/UserDefaults.h"

namespace brevio::AudioInputDevices {
namespace {

class ServerDirectory final : public AudioDeviceDirectory {
 public:
  std::vector<PulseSourceInfo> sources() override {
    auto context = PulseContext::shared();
    return context ? context->sources() : std::vector<PulseSourceInfo>{};
  }
  std::optional<QString> defaultSourceName() override {
    auto context = PulseContext::shared();
    return context ? context->defaultSourceName() : std::nullopt;
  }
};

std::mutex g_configLock;
std::shared_ptr<AudioDeviceDirectory> g_directory;
const QString kLidFolder = QStringLiteral("/proc/acpi/button/lid");
QString g_lidFolder = kLidFolder;

std::mutex g_builtInLock;
std::optional<std::uint32_t> g_builtIn;

std::shared_ptr<AudioDeviceDirectory> directory() {
  std::scoped_lock guard(g_configLock);
  if (!g_directory) g_directory = std::make_shared<ServerDirectory>();
  return g_directory;
}

AudioInputDevice toDevice(const PulseSourceInfo& source) {
  const QString name = source.description.trimmed().isEmpty() ? source.name : source.description;
  return {source.index, source.name, name, transportOf(source)};
}

bool isWired(std::uint32_t t) {
  using namespace Transport;
  return t == usb || t == displayPort || t == hdmi || t == thunderbolt || t == pci || t == fireWire || t == avb;
}

std::optional<PulseSourceInfo> sourceWithIndex(std::uint32_t id) {
  for (const auto& source : directory()->sources()) {
    if (source.index == id) return source;
  }
  return std::nullopt;
}

}  // namespace

void setDirectory(std::shared_ptr<AudioDeviceDirectory> replacement) {
  {
    std::scoped_lock guard(g_configLock);
    g_directory = std::move(replacement);
  }
  std::scoped_lock cache(g_builtInLock);
  g_builtIn.reset();
}

void setLidFolder(const QString& folder) {
  std::scoped_lock guard(g_configLock);
  g_lidFolder = folder.isEmpty() ? kLidFolder : folder;
}

std::uint32_t transportOf(const PulseSourceInfo& source) {
  if (source.isMonitor) return Transport::virtualDevice;
  if (source.formFactor == QLatin1String("internal")) return Transport::builtIn;
  const QString bus = source.bus.toLower();
  if (bus == QLatin1String("usb")) return Transport::usb;
  if (bus == QLatin1String("bluetooth")) return Transport::bluetooth;
  if (bus == QLatin1String("pci")) return Transport::pci;
  if (bus == QLatin1String("firewire")) return Transport::fireWire;
  if (bus == QLatin1String("thunderbolt")) return Transport::thunderbolt;
  if (!source.isHardware) return Transport::virtualDevice;
  return 0;
}

bool isHidden(const PulseSourceInfo& source) {
  // Monitors are the system-audio side, and virtual sources (remaps, loopbacks)
  // are plumbing: neither is a microphone a user should pick.
  return source.isMonitor || !source.isHardware;
}

std::vector<AudioInputDevice> inputDevices() {
  std::vector<AudioInputDevice> devices;
  for (const auto& source : directory()->sources()) {
    if (source.name.isEmpty()) continue;
    devices.push_back(toDevice(source));
  }
  return devices;
}

std::vector<AudioInputDevice> available() {
  std::vector<AudioInputDevice> devices;
  for (const auto& source : directory()->sources()) {
    if (source.name.isEmpty() || isHidden(source)) continue;
    devices.push_back(toDevice(source));
  }
  return devices;
}

Resolution device(const std::optional<QString>& uid) {
  if (!uid) return Automatic{};
  const QString trimmed = uid->trimmed();
  if (trimmed.isEmpty()) return Automatic{};
  for (const auto& d : available()) {
    if (d.uid == trimmed) return Chosen{d};
  }
  for (const auto& d : inputDevices()) {
    if (d.uid == trimmed) return Automatic{};
  }
  return Missing{trimmed};
}

void dropHiddenChoices() {
  for (const char* key : {kMeetingInputDeviceKey, kDictationInputDeviceKey}) {
    const QString name = QLatin1String(key);
    const auto stored = storedChoice(name);
    if (!stored) continue;
    if (std::holds_alternative<Automatic>(device(stored))) UserDefaults::standard().remove(name);
  }
}

std::optional<QString> storedChoice(const QString& key) {
  const auto value = UserDefaults::standard().string(key);
  if (!value) return std::nullopt;
  const QString trimmed = value->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

void setChosenUID(const std::optional<QString>& uid, const QString& key) {
  if (uid && !uid->isEmpty()) {
    UserDefaults::standard().set(key, *uid);
  } else {
    UserDefaults::standard().remove(key);
  }
}

std::optional<std::uint32_t> defaultInputDevice() {
  const auto name = directory()->defaultSourceName();
  if (!name) return std::nullopt;
  for (const auto& source : directory()->sources()) {
    if (source.name == *name) return source.index;
  }
  return std::nullopt;
}

bool isLidClosed() {
  QString folder;
  {
    std::scoped_lock guard(g_configLock);
    folder = g_lidFolder;
  }
  // Each lid has a file reading "state:      open" or "state:      closed";
  // a machine without a lid has no folder and counts as open.
  const QDir lids(folder);
  for (const QString& entry : lids.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile file(lids.filePath(entry) + QStringLiteral("/state"));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(file.readAll()).toLower();
    if (text.contains(QLatin1String("closed"))) return true;
  }
  return false;
}

LidSubstitution lidSubstitution(std::optional<std::uint32_t> id) {
  if (!id) return Keep{};
  const auto source = sourceWithIndex(*id);
  if (!source || transportOf(*source) != Transport::builtIn) return Keep{};
  if (!isLidClosed()) return Keep{};
  const auto devices = available();
  std::optional<AudioInputDevice> current;
  for (const auto& d : devices) {
    if (d.id == *id) current = d;
  }
  return substitute(current, true, devices);
}

LidSubstitution substitute(const std::optional<AudioInputDevice>& current, bool lidClosed,
                           const std::vector<AudioInputDevice>& among) {
  using namespace Transport;
  if (!lidClosed || !current || current->transport != builtIn) return Keep{};
  std::vector<AudioInputDevice> candidates;
  for (const auto& d : among) {
    if (d.transport != builtIn && d.transport != virtualDevice && d.transport != aggregate &&
        d.transport != autoAggregate) {
      candidates.push_back(d);
    }
  }
  for (const auto& d : candidates) {
    if (isWired(d.transport)) return Use{d};
  }
  for (const auto& d : candidates) {
    if (d.transport == bluetooth || d.transport == bluetoothLE) return Use{d};
  }
  for (const auto& d : candidates) {
    if (d.transport != 0 && d.transport != continuityWired && d.transport != continuityWireless) return Use{d};
  }
  return NoMic{};
}

std::optional<std::uint32_t> builtInMicrophone() {
  std::scoped_lock cache(g_builtInLock);
  const auto sources = directory()->sources();
  if (g_builtIn) {
    for (const auto& source : sources) {
      if (source.index == *g_builtIn && transportOf(source) == Transport::builtIn) return g_builtIn;
    }
  }
  g_builtIn.reset();
  for (const auto& source : sources) {
    if (transportOf(source) == Transport::builtIn) {
      g_builtIn = source.index;
      break;
    }
  }
  return g_builtIn;
}

std::optional<QString> uidOf(std::uint32_t id) {
  const auto source = sourceWithIndex(id);
  if (!source || source->name.isEmpty()) return std::nullopt;
  return source->name;
}

std::optional<QString> nameOf(std::uint32_t id) {
  const auto source = sourceWithIndex(id);
  if (!source || source->description.trimmed().isEmpty()) return std::nullopt;
  return source->description;
}

std::optional<std::uint32_t> deviceID(const QString& uid) {
  for (const auto& d : available()) {
    if (d.uid == uid) return d.id;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> currentDevice(MicEngine& engine) { return engine.currentDevice(); }

QString fourCharText(std::uint32_t code) {
  QString text = QStringLiteral("'");
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto byte = static_cast<char>((code >> shift) & 0xFF);
    text += (byte >= 0x20 && byte <= 0x7E) ? QChar::fromLatin1(byte) : QChar(u'?');
  }
  return text + QLatin1Char('\'');
}

QString transportName(std::uint32_t t) {
  using namespace Transport;
  switch (t) {
    case 0:
      return QStringLiteral("unknown");
    case builtIn:
      return QStringLiteral("built-in");
    case usb:
      return QStringLiteral("usb");
    case bluetooth:
      return QStringLiteral("bluetooth");
    case bluetoothLE:
      return QStringLiteral("bluetooth-le");
    case continuityWired:
      return QStringLiteral("continuity-wired");
    case continuityWireless:
      return QStringLiteral("continuity-wireless");
    case displayPort:
      return QStringLiteral("displayport");
    case hdmi:
      return QStringLiteral("hdmi");
    case thunderbolt:
      return QStringLiteral("thunderbolt");
    case pci:
      return QStringLiteral("pci");
    case fireWire:
      return QStringLiteral("firewire");
    case avb:
      return QStringLiteral("avb");
    case airPlay:
      return QStringLiteral("airplay");
    case virtualDevice:
      return QStringLiteral("virtual");
    case aggregate:
      return QStringLiteral("aggregate");
    default:
      return fourCharText(t);
  }
}

QString audioDiagnosticsReport(const QString& title, MicEngine* engine) {
  QStringList lines;
  const auto defaultName = directory()->defaultSourceName();
  std::optional<PulseSourceInfo> source;
  if (defaultName) {
    for (const auto& s : directory()->sources()) {
      if (s.name == *defaultName) source = s;
    }
  }
  if (source) {
    lines << QStringLiteral("default input: id %1 \"%2\" transport %3")
                 .arg(source->index)
                 .arg(source->description.isEmpty() ? QStringLiteral("unnamed") : source->description)
                 .arg(transportName(transportOf(*source)));
    lines << QStringLiteral("device rate: nominal %1")
                 .arg(source->sampleRate > 0 ? QStringLiteral("%1 Hz").arg(source->sampleRate)
                                             : QStringLiteral("unknown"));
  } else {
    lines << QStringLiteral("default input: NONE (no default input device)");
  }
  if (!engine) {
    lines << QStringLiteral("engine: not available");
  } else {
    const auto format = engine->inputFormat();
    if (format) {
      lines << QStringLiteral("input node format: %1 Hz, %2 ch, Float32, interleaved")
                   .arg(QString::number(format->sampleRate, 'f', 1))
                   .arg(format->channels);
    } else {
      lines << QStringLiteral("input node format: none");
    }
    lines << QStringLiteral("engine: isRunning %1").arg(engine->isRunning() ? "true" : "false");
    const auto device = engine->currentDevice();
    lines << QStringLiteral("input stream: currentDevice %1")
                 .arg(device ? QString::number(*device) : QStringLiteral("none"));
  }
  QString report = QStringLiteral("audio diagnostics — ") + title;
  for (const QString& line : lines) report += QStringLiteral("\n  ") + line;
  return report;
}

void logAudioDiagnostics(const QString& title, MicEngine* engine) {
  qCInfo(lcMixedAudio).noquote() << audioDiagnosticsReport(title, engine);
}

}  // namespace brevio::AudioInputDevices
