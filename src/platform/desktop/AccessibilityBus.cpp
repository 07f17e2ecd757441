#include "platform/desktop/AccessibilityBus.h"

#include "platform/core/Log.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QList>

namespace brevio {

BREVIO_LOG_CATEGORY(lcAccessibility, "Accessibility")

namespace atspi {

constexpr char kAccessible[] = "org.a11y.atspi.Accessible";
constexpr char kRootPath[] = "/org/a11y/atspi/accessible/root";
constexpr char kRegistry[] = "org.a11y.atspi.Registry";
// Bit 12 of the first state word: the element has the keyboard focus.
constexpr quint32 kFocusedState = 1u << 12;
// No element tree of a real application needs more to find its focus; the
// bound keeps a huge document from stalling a take.
constexpr int kNodeLimit = 4000;
// Bit 25: the element is on screen; hidden subtrees cannot hold the focus.
constexpr quint32 kShowingState = 1u << 25;

struct ObjectRef {
  QString service;
  QDBusObjectPath path;
};

const QDBusArgument& operator>>(const QDBusArgument& argument, ObjectRef& ref) {
  argument.beginStructure();
  argument >> ref.service >> ref.path;
  argument.endStructure();
  return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const ObjectRef& ref) {
  argument.beginStructure();
  argument << ref.service << ref.path;
  argument.endStructure();
  return argument;
}

}  // namespace atspi
}  // namespace brevio

Q_DECLARE_METATYPE(brevio::atspi::ObjectRef)

namespace brevio {
using namespace atspi;
namespace {

void registerTypes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<ObjectRef>();
    qDBusRegisterMetaType<QList<ObjectRef>>();
    return true;
  }();
  Q_UNUSED(registered);
}

std::optional<QDBusMessage> call(QDBusConnection& bus, const QString& service, const QString& path,
                                 const QString& interface, const QString& method, const QVariantList& arguments,
                                 int timeoutMs) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(arguments);
  const QDBusMessage reply = bus.call(message, QDBus::Block, std::max(1, timeoutMs));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply;
}

std::optional<QVariant> property(QDBusConnection& bus, const AccessibleRef& element, const QString& interface,
                                 const QString& name, int timeoutMs) {
  const auto reply = call(bus, element.service, element.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                          QStringLiteral("Get"), {interface, name}, timeoutMs);
  if (!reply) return std::nullopt;
  return reply->arguments().first().value<QDBusVariant>().variant();
}

QList<ObjectRef> children(QDBusConnection& bus, const QString& service, const QString& path, int timeoutMs) {
  const auto reply = call(bus, service, path, QLatin1String(kAccessible), QStringLiteral("GetChildren"), {}, timeoutMs);
  if (!reply) return {};
  QList<ObjectRef> list;
  reply->arguments().first().value<QDBusArgument>() >> list;
  return list;
}

std::optional<quint32> firstStateWord(QDBusConnection& bus, const QString& service, const QString& path,
                                      int timeoutMs) {
  const auto reply = call(bus, service, path, QLatin1String(kAccessible), QStringLiteral("GetState"), {}, timeoutMs);
  if (!reply) return std::nullopt;
  QList<quint32> words;
  reply->arguments().first().value<QDBusArgument>() >> words;
  if (words.isEmpty()) return std::nullopt;
  return words.first();
}

std::optional<QString> busAddress() {
  QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                        QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
  const QDBusMessage reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 1000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  const QString address = reply.arguments().first().toString();
  if (address.isEmpty()) return std::nullopt;
  return address;
}

}  // namespace

AccessibilityBus& AccessibilityBus::shared() {
  static AccessibilityBus* bus = new AccessibilityBus;
  return *bus;
}

AccessibilityBus::AccessibilityBus(std::optional<QString> address) : m_address(std::move(address)) { registerTypes(); }

AccessibilityBus::~AccessibilityBus() {
  if (m_connection) QDBusConnection::disconnectFromBus(m_connection->name());
}

std::optional<QDBusConnection> AccessibilityBus::connection() {
  const QMutexLocker lock(&m_connecting);
  if (m_connection && m_connection->isConnected()) return m_connection;
  // A bus that was not there a moment ago may be there now (the desktop's
  // accessibility switched on): ask again, but not on every call.
  if (m_tried && m_connection) return std::nullopt;
  m_tried = true;
  const std::optional<QString> address = m_address ? m_address : busAddress();
  if (!address) return std::nullopt;
  QDBusConnection bus = QDBusConnection::connectToBus(*address, QStringLiteral("brevio-accessibility"));
  if (!bus.isConnected()) {
    qCInfo(lcAccessibility).noquote() << QStringLiteral("accessibility: the bus does not answer");
    m_tried = false;
    return std::nullopt;
  }
  m_connection = bus;
  return m_connection;
}

bool AccessibilityBus::isReachable() { return connection().has_value(); }

AccessibilityBus::Focus AccessibilityBus::focusedElement(qint64 processID, int timeoutMs) {
  auto bus = connection();
  if (!bus || processID <= 0) return {};
  QElapsedTimer clock;
  clock.start();
  const auto remaining = [&] { return std::max(1, timeoutMs - int(clock.elapsed())); };
  // The applications registered with the desktop, matched by process.
  for (const ObjectRef& app : children(*bus, QLatin1String(kRegistry), QLatin1String(kRootPath), remaining())) {
    const QDBusReply<uint> pid = bus->interface()->servicePid(app.service);
    if (!pid.isValid() || qint64(pid.value()) != processID) continue;
    // Depth first through the shown tree; the first focused element wins.
    QList<ObjectRef> stack{app};
    int visited = 0;
    bool answered = false;
    while (!stack.isEmpty() && visited < kNodeLimit) {
      if (clock.elapsed() > timeoutMs) return {};
      const ObjectRef node = stack.takeLast();
      ++visited;
      if (node.path.path() != QLatin1String(kRootPath)) {
        const auto state = firstStateWord(*bus, node.service, node.path.path(), remaining());
        if (!state) continue;
        answered = true;
        if (*state & kFocusedState) return {FocusAnswer::element, {node.service, node.path.path()}};
        if (!(*state & kShowingState)) continue;
      }
      QList<ObjectRef> below = children(*bus, node.service, node.path.path(), remaining());
      if (!below.isEmpty()) answered = true;
      for (auto it = below.rbegin(); it != below.rend(); ++it) stack.append(*it);
    }
    return {answered ? FocusAnswer::none : FocusAnswer::unknown, {}};
  }
  return {};
}

std::optional<int> AccessibilityBus::role(const AccessibleRef& element, int timeoutMs) {
  auto bus = connection();
  if (!bus || element.isNull()) return std::nullopt;
  const auto reply = call(*bus, element.service, element.path, QLatin1String(kAccessible), QStringLiteral("GetRole"), {},
                          timeoutMs);
  if (!reply) return std::nullopt;
  return int(reply->arguments().first().toUInt());
}

std::optional<QString> AccessibilityBus::roleName(const AccessibleRef& element, int timeoutMs) {
  auto bus = connection();
  if (!bus || element.isNull()) return std::nullopt;
  const auto reply = call(*bus, element.service, element.path, QLatin1String(kAccessible), QStringLiteral("GetRoleName"),
                          {}, timeoutMs);
  if (!reply) return std::nullopt;
  return reply->arguments().first().toString();
}

std::optional<QSet<QString>> AccessibilityBus::interfaces(const AccessibleRef& element, int timeoutMs) {
  auto bus = connection();
  if (!bus || element.isNull()) return std::nullopt;
  const auto reply = call(*bus, element.service, element.path, QLatin1String(kAccessible),
                          QStringLiteral("GetInterfaces"), {}, timeoutMs);
  if (!reply) return std::nullopt;
  const QStringList names = reply->arguments().first().toStringList();
  return QSet<QString>(names.begin(), names.end());
}

std::optional<qint64> AccessibilityBus::characterCount(const AccessibleRef& element, int timeoutMs) {
  auto bus = connection();
  if (!bus || element.isNull()) return std::nullopt;
  const auto value =
      property(*bus, element, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("CharacterCount"), timeoutMs);
  if (!value || !value->canConvert<qint64>()) return std::nullopt;
  return value->toLongLong();
}

std::optional<qint64> AccessibilityBus::caretOffset(const AccessibleRef& element, int timeoutMs) {
  auto bus = connection();
  if (!bus || element.isNull()) return std::nullopt;
  const auto value =
      property(*bus, element, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("CaretOffset"), timeoutMs);
  if (!value || !value->canConvert<qint64>()) return std::nullopt;
  const qint64 offset = value->toLongLong();
  return offset >= 0 ? std::optional<qint64>(offset) : std::nullopt;
}

std::optional<QString> AccessibilityBus::text(const AccessibleRef& element, int timeoutMs) {
  auto bus = connection();
  if (!bus || element.isNull()) return std::nullopt;
  const auto reply = call(*bus, element.service, element.path, QStringLiteral("org.a11y.atspi.Text"),
                          QStringLiteral("GetText"), {0, -1}, timeoutMs);
  if (!reply) return std::nullopt;
  return reply->arguments().first().toString();
}

}  // namespace brevio
