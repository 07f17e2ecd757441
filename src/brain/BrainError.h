#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace brevio {

// Transport failure codes. The numbers are the ones the rest of the
// application (error classes, usage counts, stored failure records) keys on,
// so they stay fixed whatever HTTP stack produced the failure.
namespace UrlErrorCode {
inline constexpr int unknown = -1;
inline constexpr int cancelled = -999;
inline constexpr int timedOut = -1001;
inline constexpr int cannotFindHost = -1003;
inline constexpr int cannotConnectToHost = -1004;
inline constexpr int networkConnectionLost = -1005;
inline constexpr int dnsLookupFailed = -1006;
inline constexpr int notConnectedToInternet = -1009;
inline constexpr int badServerResponse = -1011;
inline constexpr int internationalRoamingOff = -1018;
inline constexpr int callIsActive = -1019;
inline constexpr int dataNotAllowed = -1020;
inline constexpr int secureConnectionFailed = -1200;
}  // namespace UrlErrorCode

// The domain of transport failures before a provider maps them.
inline constexpr char kTransportErrorDomain[] = "Network";

// The relay asks the user to allow a new upstream service before it goes on.
struct RecipientChange {
  QString recipient;  // provider/model identifier
  QString name;       // display name
};

// One provider failure: what the user reads, whether a retry may help, a short
// class for logs and counts, and whether the remedy is in Settings. Flags that
// are not set read as false; a missing class is derived from the code.
struct BrainError {
  QString domain;
  int code = 0;
  QString message;  // a full sentence for the user
  std::optional<bool> retryable;
  std::optional<QString> errorClass;
  std::optional<bool> opensSettings;
  bool isTransport = false;  // `code` is an UrlErrorCode
  std::optional<RecipientChange> recipientChange;

  const QString& description() const { return message; }
  bool isCancellation() const { return isTransport && code == UrlErrorCode::cancelled; }
};

// A failure of the transport itself (not yet mapped to a provider message).
BrainError makeTransportError(int urlErrorCode);

// The retryable transport codes.
const QSet<int>& transientNetworkErrorCodes();

bool isCreditExhaustedText(const QString& text);
std::optional<QString> providerErrorMessage(const QString& body);
QString brainHTTPErrorMessage(int status, const QString& provider, const QString& body);
BrainError makeBrainHTTPError(int status, const QString& provider, const QString& body);
BrainError makeBrainNetworkError(const QString& provider, int urlErrorCode, const QString& message);
// Gives transport failures the provider's user message; other errors pass unchanged.
BrainError mapBrainTransportError(const BrainError& error, const QString& provider);
BrainError makeStreamBrokenError(const QString& provider);
// A failure the model's own event stream reported, in its own words.
BrainError makeStreamEventError(const QString& provider, const QString& message);

bool isRetryableBrainError(const BrainError& error);
QString brainErrorClass(const BrainError& error);
bool brainErrorOpensSettings(const BrainError& error);
// The sentence shown for a failed summary or answer; technical texts (local
// addresses, URLs, code marks) are replaced by a generic sentence.
QString brainFailureMessage(const BrainError& error);

}  // namespace brevio
