#pragma once

#include <QByteArray>
#include <QObject>

#include <QSocketNotifier>

#include <memory>

namespace brevio {

// Line-framed messages over two file descriptors (standard input and output
// for the agent server). The input is read without blocking as the event
// loop reports it readable, so a slow client never stalls a running request.
// Nothing but protocol messages is ever written to the output.
class StdioTransport : public QObject {
  Q_OBJECT

 public:
  // A message (one line) longer than this is dropped whole, unread.
  static constexpr qsizetype kMaxMessageBytes = 4 * 1024 * 1024;

  StdioTransport(int inputFd, int outputFd, QObject* parent = nullptr);
  ~StdioTransport() override;

  // Starts reading; false (with `error` set) when the input cannot be watched.
  bool start(QString* error = nullptr);
  // Writes one message and its line feed. A closed output drops it.
  void send(const QByteArray& message);
  // Whether the client closed its end of the output (writes would fail).
  bool outputClosed();

 Q_SIGNALS:
  void messageReceived(const QByteArray& message);
  // A line longer than kMaxMessageBytes was dropped; reading goes on after it.
  void messageTooLarge();
  void closed();

 private:
  void readAvailable();
  void deliverLines();
  void finishInput();

  int m_inputFd;
  int m_outputFd;
  int m_savedInputFlags = -1;
  std::unique_ptr<QSocketNotifier> m_notifier;
  QByteArray m_pending;
  qsizetype m_scanned = 0;  // bytes of m_pending known to hold no line feed
  bool m_dropping = false;  // the rest of an over-long line is still coming
  bool m_inputDone = false;
  bool m_outputBroken = false;
};

// Drops "experimental" from the capabilities of an initialize request, which
// clients fill with objects this server never reads. Every other message,
// and any message that does not parse, passes byte for byte.
QByteArray stripExperimentalCapabilities(const QByteArray& message);

}  // namespace brevio
