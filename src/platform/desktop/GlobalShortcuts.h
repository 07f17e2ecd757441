#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace brevio {

// Key combinations that act from any application, kept by name so the
// user's choice outlives the process. A combination is written as portable
// key text ("Ctrl+Alt+A"). On X11 each combination with a handler is grabbed
// on the root window of its own display connection; without a display the
// names are still stored, they just never fire. Main thread only.
class GlobalShortcuts : public QObject {
  Q_OBJECT

 public:
  // An X11 key grab: modifier mask and keysym.
  struct Combination {
    unsigned modifiers = 0;
    unsigned long keysym = 0;
    bool operator==(const Combination&) const = default;
  };

  static GlobalShortcuts& shared();
  // `display` names the X display; empty means none.
  explicit GlobalShortcuts(const QString& display, QObject* parent = nullptr);
  ~GlobalShortcuts() override;

  std::optional<QString> shortcut(const QString& name) const;
  // Stores (or, with none, forgets) the name's combination and grabs it anew.
  void setShortcut(const QString& name, const std::optional<QString>& keys);
  // Calls `handler` when the name's combination goes down, while `context` lives.
  void onKeyDown(const QString& name, QObject* context, std::function<void()> handler);
  // Whether the name's combination is grabbed now (another client may hold it).
  bool isGrabbed(const QString& name) const;
  // Whether a press of the name's combination would reach a handler here: a
  // display is open, a handler is set and grabs are not suspended. Only then
  // does isGrabbed() say whether the combination could be taken.
  bool isListening(const QString& name) const;
  // While suspended no combination is grabbed, so a key recorder sees every
  // key, the current shortcut included; resuming grabs them all again.
  void setSuspended(bool suspended);
  bool isSuspended() const { return m_suspended; }

  static std::optional<Combination> parse(const QString& keys);
  static QString storageKey(const QString& name) { return QStringLiteral("globalShortcut.") + name; }

 private:
  struct Binding {
    QPointer<QObject> context;
    std::function<void()> handler;
    std::optional<Combination> grabbed;
    unsigned keycode = 0;
  };

  void regrab(const QString& name);
  void release(Binding& binding);
  void readEvents();

  void* m_display = nullptr;  // Display*
  std::unique_ptr<QSocketNotifier> m_notifier;
  QHash<QString, Binding> m_bindings;
  bool m_suspended = false;
};

}  // namespace brevio
