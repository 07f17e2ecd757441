#pragma once

#include <QDBusConnection>
#include <QMutex>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace brevio {

// One accessible object on the accessibility bus: the bus name of its
// application and its object path.
struct AccessibleRef {
  QString service;
  QString path;
  bool isNull() const { return service.isEmpty() || path.isEmpty(); }
  bool operator==(const AccessibleRef&) const = default;
};

// The desktop's accessibility interface (AT-SPI over D-Bus): which element of
// an application has the keyboard focus, its role, interfaces and text. The
// bus address comes from `org.a11y.Bus` on the session bus. Every call is
// bounded by the time-out it is given; a failure or a late answer is an
// absent value, never an error. Main thread, but for `focusedElement`,
// which may run on any thread (a caller that will not hold its own for
// an application slow to answer).
class AccessibilityBus {
 public:
  enum class FocusAnswer { element, none, unknown };
  struct Focus {
    FocusAnswer answer = FocusAnswer::unknown;
    AccessibleRef element;
  };

  static AccessibilityBus& shared();
  // A bus at a known address (tests).
  explicit AccessibilityBus(std::optional<QString> address = std::nullopt);
  ~AccessibilityBus();

  // Whether the accessibility bus answers (connects on first use).
  bool isReachable();

  // The focused element of the application with that process id: `none`
  // when its tree answered and nothing in it has the focus, `unknown` when
  // the application is not on the bus or did not answer in time.
  Focus focusedElement(qint64 processID, int timeoutMs);
  std::optional<int> role(const AccessibleRef& element, int timeoutMs);
  std::optional<QString> roleName(const AccessibleRef& element, int timeoutMs);
  // The D-Bus interfaces the element implements ("org.a11y.atspi.EditableText", …).
  std::optional<QSet<QString>> interfaces(const AccessibleRef& element, int timeoutMs);
  std::optional<qint64> characterCount(const AccessibleRef& element, int timeoutMs);
  std::optional<QString> text(const AccessibleRef& element, int timeoutMs);
  // Where the caret stands, in characters from the start of the text.
  std::optional<qint64> caretOffset(const AccessibleRef& element, int timeoutMs);

 private:
  std::optional<QDBusConnection> connection();
  QMutex m_connecting;
  std::optional<QString> m_address;
  bool m_tried = false;
  std::optional<QDBusConnection> m_connection;
};

}  // namespace brevio
