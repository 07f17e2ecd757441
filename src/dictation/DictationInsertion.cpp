#include "dictation/DictationController.h"

#include "dictation/DictationDesktop.h"
#include "dictation/DictationHistory.h"
#include "dictation/DictationLog.h"
#include "dictation/TakeSpacing.h"
#include "dictation/pill/DictationHUDController.h"

#include <algorithm>

namespace brevio {
namespace {

constexpr Milliseconds kNoticeLinger{2600};
constexpr Milliseconds kLateNoticeLinger{30000};
constexpr Milliseconds kInsertingHold{2000};
constexpr int kLateAttempts = 600;
// A busy target can take seconds to show a paste; a user waits about that
// long for the text before taking it as lost. Typing it sooner would put
// the text in twice once the paste arrives.
constexpr Milliseconds kPasteProofPatience{3000};
constexpr Milliseconds kPasteProofPoll{100};
constexpr Milliseconds kFocusPatience{2000};

QString blockReasonText(int block, const std::optional<QString>& blockedID) {
  switch (block) {
    case 0: return blockedID.value_or(QString()) + QStringLiteral(" is on the block list");
    case 1: return QStringLiteral("secure input is active");
    case 2: return QStringLiteral("there was nothing that could take the text");
    case 3: return QStringLiteral("the app named no focused element");
    case 4: return QStringLiteral("the focused element named no text property");
    case 5: return blockedID.value_or(QString()) + QStringLiteral(" keeps passwords");
  }
  return {};
}

}  // namespace

// What one paste hands to its follow-through.
struct DictationController::PasteContext {
  QString text;
  InsertionVerifier verifier;
  InsertionSnapshot before;
  bool keepOnClipboard = false;
  int generation = 0;
  std::optional<QString> bundleID;
  qint64 processID = 0;
  std::optional<AccessibleRef> element;
  bool atOnce = false;
  std::optional<quint64> keyDownsAtPaste;
  bool terminal = false;
  CancellationToken cancelled;
  double pastedAt = 0;
};

bool DictationController::keyListenerWorks() const { return m_armed && m_desktop->keysWork(); }

bool DictationController::secureInputActive(const std::optional<DictationTarget>& target) {
  if (m_desktop->keyboardGrabbedElsewhere()) return true;
  std::optional<DictationTarget> now = target ? target : DictationTarget::capture(*m_desktop, 0.1f);
  if (!now || !now->focusLookup.isElement()) return false;
  return m_desktop->role(now->focusLookup.element, now->messagingTimeout) == AtspiRole::passwordText;
}

std::optional<QString> DictationController::secretKeeperInFront() {
  const std::optional<FrontApplication> front = m_desktop->frontApplication();
  if (!front || !front->keepsSecrets) return std::nullopt;
  return front->name;
}

QCoro::Task<std::optional<QString>> DictationController::targetLostBeforeKeys(std::optional<DictationTarget> target) {
  if (m_desktop->keyboardGrabbedElsewhere()) co_return blockReasonText(int(InsertionBlock::secureInput), std::nullopt);
  if (const std::optional<QString> keeper = secretKeeperInFront())
    co_return blockReasonText(int(InsertionBlock::secretKeeper), keeper);
  if (const std::optional<QString> blocked = blockedFrontmostApp())
    co_return blockReasonText(int(InsertionBlock::blockedApp), blocked);
  if (!target) co_return std::nullopt;
  // A focus named before is waited for as long as a user waits for the
  // text: a busy program that answers late has not lost its focus.
  std::optional<DictationTarget> now;
  if (target->focusLookup.isElement()) {
    QPointer<DictationController> self(this);
    QCoro::Task<std::optional<DictationTarget>> asking = DictationTarget::patientCapture(*m_desktop, kFocusPatience);
    now = co_await std::move(asking);
    if (!self) co_return std::nullopt;
  } else {
    now = DictationTarget::capture(*m_desktop, target->messagingTimeout);
  }
  if (!now || !DictationTarget::isSamePlace(*target, *now))
    co_return QStringLiteral("the focus moved to another window while the clipboard was read");
  if (now->focusLookup.isElement() &&
      m_desktop->role(now->focusLookup.element, now->messagingTimeout) == AtspiRole::passwordText)
    co_return blockReasonText(int(InsertionBlock::secureInput), std::nullopt);
  co_return std::nullopt;
}

bool DictationController::typingReachesTarget(const PasteContext& paste) {
  const std::optional<FrontApplication> front = m_desktop->frontApplication();
  return front && front->processID == paste.processID && !front->terminalClass && !front->keepsSecrets;
}

QCoro::Task<DictationController::InsertionCheck> DictationController::checkInsertion() {
  InsertionCheck check;
  if (m_desktop->keyboardGrabbedElsewhere()) {
    check.block = InsertionBlock::secureInput;
    co_return check;
  }
  // Whatever its focus answers, or fails to answer in time.
  if (const std::optional<QString> keeper = secretKeeperInFront()) {
    check.block = InsertionBlock::secretKeeper;
    check.blockedID = keeper;
    co_return check;
  }
  if (const std::optional<QString> blocked = blockedFrontmostApp()) {
    check.block = InsertionBlock::blockedApp;
    check.blockedID = blocked;
    co_return check;
  }
  QPointer<DictationController> self(this);
  const std::optional<DictationTarget> target = co_await DictationTarget::settledCapture(*m_desktop);
  if (!self) co_return check;
  if (!target) {
    check.block = InsertionBlock::noTarget;
    co_return check;
  }
  check.target = target;
  std::optional<int> role;
  std::optional<QSet<QString>> names;
  if (target->focusLookup.isElement()) {
    role = m_desktop->role(target->focusLookup.element, target->messagingTimeout);
    names = m_desktop->interfaces(target->focusLookup.element, target->messagingTimeout);
    // A password field is secure input; a terminal takes a Shift+Insert paste.
    if (role == AtspiRole::passwordText) {
      check.block = InsertionBlock::secureInput;
      check.target.reset();
      co_return check;
    }
    if (role == AtspiRole::terminal) check.target->terminal = true;
  }
  switch (DictationTarget::judgeFocus(target->focusLookup, role, names)) {
    case FocusVerdict::likelyText: break;
    case FocusVerdict::doubtful:
      check.block = target->focusLookup.isElement() ? InsertionBlock::doubtfulTarget : InsertionBlock::unfocused;
      break;
    case FocusVerdict::notText: check.block = InsertionBlock::noTarget; break;
  }
  co_return check;
}

QCoro::Task<std::optional<double>> DictationController::deliver(QString text, int generation,
                                                                PlaceCheck placeCheck, bool atOnce) {
  ++m_deliveriesInFlight;
  m_history->add(text);
  QPointer<DictationController> self(this);
  const InsertionCheck check = co_await checkInsertion();
  if (!self) co_return std::nullopt;
  std::optional<double> result;
  const auto done = [&] {
    --m_deliveriesInFlight;
    return result;
  };
  if (placeCheck && !placeCheck(check.target)) {
    deliverLate(text, generation, 0);
    co_return done();
  }
  if (m_interruptedThrough >= generation) {
    dictationLog(QStringLiteral("interrupted between the insertion check and the paste — nothing staged, nothing typed"));
    co_return done();
  }
  std::optional<InsertionBlock> block = check.block;
  std::optional<QString> blockedID = check.blockedID;
  if (m_desktop->keyboardGrabbedElsewhere()) {
    block = InsertionBlock::secureInput;
  } else if (const std::optional<QString> keeper = secretKeeperInFront()) {
    block = InsertionBlock::secretKeeper;
    blockedID = keeper;
  } else if (const std::optional<QString> blocked = blockedFrontmostApp()) {
    block = InsertionBlock::blockedApp;
    blockedID = blocked;
  }
  if (!block) {
    result = co_await insertText(text, check.target, false, atOnce);
    if (!self) co_return std::nullopt;
    co_return done();
  }
  const QString reason = blockReasonText(int(*block), blockedID);
  switch (*block) {
    case InsertionBlock::unfocused:
    case InsertionBlock::doubtfulTarget:
      result = co_await insertText(text, check.target, true, false);
      if (!self) co_return std::nullopt;
      dictationLog(QStringLiteral("%1 — pasted anyway and left the text on the clipboard").arg(reason));
      if (*block == InsertionBlock::unfocused) showCopyNotice(QStringLiteral("Copied — press Ctrl+V to paste"), kNoticeLinger);
      break;
    case InsertionBlock::noTarget:
      settlePasteboardRestore();
      m_desktop->writeClipboardText(text, ClipboardMode::clipboard);
      dictationLog(QStringLiteral("no text target focused — left the text on the clipboard"));
      showCopyNotice(QStringLiteral("Copied — press Ctrl+V to paste"), kNoticeLinger);
      break;
    case InsertionBlock::secureInput:
    case InsertionBlock::secretKeeper:
    case InsertionBlock::blockedApp:
      dictationLog(QStringLiteral("not inserting — %1 — kept in the history").arg(reason));
      showCopyNotice(std::nullopt, kNoticeLinger);
      break;
  }
  co_return done();
}

QCoro::Task<std::optional<double>> DictationController::insertText(QString text, std::optional<DictationTarget> target,
                                                                   bool keepOnClipboard, bool atOnce) {
  if (!keyListenerWorks()) {
    qCCritical(lcDictation).noquote()
        << QStringLiteral("dictation: the keyboard listener is gone — keeping the text on the clipboard instead of a blind paste");
    settlePasteboardRestore();
    m_desktop->writeClipboardText(text, ClipboardMode::clipboard);
    showCopyNotice(QStringLiteral("The keyboard is not reachable — press Ctrl+V to paste"), kNoticeLinger);
    co_return std::nullopt;
  }
  m_followThrough.cancel();
  settlePasteboardRestore();
  const bool terminal = target && target->terminal;
  // A terminal's Shift+Insert pastes the primary selection: it carries the
  // words too, or the user's last selection would run in the shell.
  QPointer<DictationController> self(this);
  const ClipboardSnapshot saved = co_await m_desktop->saveClipboard(ClipboardMode::clipboard);
  if (!self) co_return std::nullopt;
  std::optional<ClipboardSnapshot> savedPrimary;
  if (terminal) {
    savedPrimary = co_await m_desktop->saveClipboard(ClipboardMode::primary);
    if (!self) co_return std::nullopt;
  }
  const std::optional<AccessibleRef> element =
      target && target->focusLookup.isElement() ? std::optional<AccessibleRef>(target->focusLookup.element) : std::nullopt;
  auto paste = std::make_shared<PasteContext>(PasteContext{text, InsertionVerifier(*m_desktop, element)});
  paste->keepOnClipboard = keepOnClipboard;
  paste->bundleID = target ? target->bundleID : std::nullopt;
  paste->processID = target ? target->processID : 0;
  paste->element = element;
  paste->atOnce = atOnce;
  paste->terminal = terminal;
  paste->before = paste->verifier.snapshot();
  {
    // A field that cannot be read is taken to end with the take sent to it
    // last. A terminal's text is its whole screen, not the line being typed:
    // only the take sent there last tells what the line ends with.
    const std::optional<QString> readText = terminal ? std::nullopt : paste->before.value;
    const std::optional<QString> fieldText =
        readText || !target ? readText
                            : lastTakeText(m_lastTake, *target, m_userEditKeyDowns, m_desktop->secondsSinceLastClick(),
                                           dictationUptime());
    if (!readText && target && !terminal)
      dictationLog(QStringLiteral("the field cannot be read — %1")
                       .arg(fieldText ? QStringLiteral("taken to end with the last take sent there")
                                      : QStringLiteral("no take of ours is known to end it")));
    const std::optional<QString> previousTake =
        m_lastTake && target && DictationTarget::isSamePlace(m_lastTake->place, *target)
            ? std::optional<QString>(m_lastTake->text)
            : std::nullopt;
    // The space is part of the pasted text, in a terminal's Shift+Insert too.
    text = spacedTake(text, fieldText, readText ? paste->before.caret : std::nullopt, previousTake);
    paste->text = text;
  }
  m_desktop->writeClipboardText(text, ClipboardMode::clipboard);
  if (savedPrimary) m_desktop->writeClipboardText(text, ClipboardMode::primary);
  // The clipboard read waits on other programs: the checks made before it
  // say nothing about where the keys would land now.
  QCoro::Task<std::optional<QString>> looking = targetLostBeforeKeys(target);
  const std::optional<QString> lost = co_await std::move(looking);
  if (!self) co_return std::nullopt;
  if (lost) {
    if (!keepOnClipboard) m_desktop->restoreClipboard(saved, ClipboardMode::clipboard);
    if (savedPrimary) m_desktop->restoreClipboard(*savedPrimary, ClipboardMode::primary);
    dictationLog(QStringLiteral("not inserting — %1 — kept in the history").arg(*lost));
    showCopyNotice(std::nullopt, kNoticeLinger);
    co_return std::nullopt;
  }
  // A text left on the clipboard still gives the selection back after the paste.
  if (!keepOnClipboard || savedPrimary) {
    PendingRestore restore;
    if (!keepOnClipboard) restore.items = saved;
    restore.stamp = m_desktop->clipboardChangeCount(ClipboardMode::clipboard);
    restore.primaryItems = savedPrimary;
    restore.primaryStamp = m_desktop->clipboardChangeCount(ClipboardMode::primary);
    m_pendingRestore = restore;
  }
  paste->keyDownsAtPaste = m_userKeyDowns;
  std::optional<double> pastedAt;
  if (m_desktop->postPaste(paste->terminal)) {
    pastedAt = dictationUptime();
    if (target) m_lastTake = SentTake{*target, text, m_userEditKeyDowns, *pastedAt};
  } else {
    qCCritical(lcDictation).noquote() << QStringLiteral("dictation: could not build the synthetic paste");
    paste->keyDownsAtPaste.reset();
  }
  paste->generation = ++m_insertionGeneration;
  m_awaitingInsertion = true;
  holdInsertingPill();
  m_followThrough = CancellationSource();
  paste->cancelled = m_followThrough.token();
  auto running = verifyInsertion(paste);
  Q_UNUSED(running);
  co_return pastedAt;
}

void DictationController::settlePasteboardRestore() {
  m_followThrough.cancel();
  if (!m_pendingRestore) return;
  const PendingRestore restore = *m_pendingRestore;
  m_pendingRestore.reset();
  if (restore.items) {
    if (m_desktop->clipboardChangeCount(ClipboardMode::clipboard) == restore.stamp)
      m_desktop->restoreClipboard(*restore.items, ClipboardMode::clipboard);
    else
      dictationLog(QStringLiteral("the pasteboard changed after the paste — leaving it as it is"));
  }
  if (restore.primaryItems && m_desktop->clipboardChangeCount(ClipboardMode::primary) == restore.primaryStamp)
    m_desktop->restoreClipboard(*restore.primaryItems, ClipboardMode::primary);
}

void DictationController::deliverLate(QString text, int generation, int attempt) {
  if (m_interruptedThrough >= generation) return;
  const bool idle = m_holdState == HoldState::Idle && !m_isDictating && !m_isFinishing && !m_awaitingInsertion &&
                    m_deliveriesInFlight <= 0 && !m_pendingRestore && !m_parkedPillGeneration;
  if (generation != m_sessionGeneration && !idle) {
    if (attempt >= kLateAttempts - 1) {
      dictationLog(QStringLiteral("late take kept in the history only — the newer take stayed busy"));
      return;
    }
    QPointer<DictationController> self(this);
    auto retry = std::make_shared<std::unique_ptr<ClockTimer>>();
    *retry = Clock::shared().schedule(Milliseconds(300), [self, text, generation, attempt, retry] {
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [self, text, generation, attempt, retry] {
            retry->reset();
            if (self) self->deliverLate(text, generation, attempt + 1);
          },
          Qt::QueuedConnection);
    });
    return;
  }
  if (!m_desktop->keyboardGrabbedElsewhere() && !blockedFrontmostApp()) {
    settlePasteboardRestore();
    m_desktop->writeClipboardText(text, ClipboardMode::clipboard);
    showCopyNotice(QStringLiteral("Copied — press Ctrl+V to paste"), kLateNoticeLinger);
  } else {
    showCopyNotice(std::nullopt, kLateNoticeLinger);
  }
}

bool DictationController::userActedSince(double uptime, double lastTypedAt, std::optional<double> secondsSinceClick) {
  if (lastTypedAt > uptime) return true;
  return secondsSinceClick && dictationUptime() - *secondsSinceClick > uptime;
}

void DictationController::showCopyNotice(const std::optional<QString>& message, Milliseconds linger) {
  m_hudDismiss.reset();
  m_hud->state().onTapNotice = nullptr;
  m_hud->showHeld(message, true);
  QPointer<DictationController> self(this);
  m_hud->state().onCopy = [self] {
    if (self && !self->m_history->entries().isEmpty()) self->m_history->copy(self->m_history->entries().first().id);
  };
  scheduleHide(linger);
}

void DictationController::holdInsertingPill() {
  m_hudDismiss.reset();
  scheduleHide(kInsertingHold, true);
}

QCoro::Task<bool> DictationController::typeText(QString text) {
  QPointer<DictationController> self(this);
  for (const QString& chunk : typingChunks(text)) {
    if (!self || !m_desktop->typeText(chunk)) co_return false;
    co_await Clock::shared().sleep(Milliseconds(6));
  }
  co_return true;
}

QCoro::Task<std::optional<InsertionVerdict>> DictationController::judgePasteAfter(std::shared_ptr<PasteContext> paste,
                                                                                 Milliseconds wait) {
  QPointer<DictationController> self(this);
  co_await Clock::shared().sleep(wait);
  if (!self || paste->cancelled.isCancelled()) co_return std::nullopt;
  co_return insertionVerdict(paste->before, paste->verifier.snapshot(), paste->text);
}

QCoro::Task<void> DictationController::verifyInsertion(std::shared_ptr<PasteContext> paste) {
  QPointer<DictationController> self(this);
  paste->pastedAt = dictationUptime();
  const Milliseconds patienceEnds = Clock::shared().monotonic() + kPasteProofPatience;
  co_await Clock::shared().sleep(Milliseconds(150));
  if (!self) co_return;
  const auto end = [&] {
    if (self) endInsertionWait(paste->generation);
  };
  if (paste->cancelled.isCancelled()) {
    end();
    co_return;
  }
  InsertionVerdict verdict = insertionVerdict(paste->before, paste->verifier.snapshot(), paste->text);
  // Without an element before the paste no later reading can tell more.
  const bool readable = paste->before.sawElement;
  while (verdict != InsertionVerdict::landed && readable && Clock::shared().monotonic() < patienceEnds) {
    QCoro::Task<std::optional<InsertionVerdict>> judging = judgePasteAfter(paste, kPasteProofPoll);
    const std::optional<InsertionVerdict> again = co_await std::move(judging);
    if (!self) co_return;
    if (!again) {
      end();
      co_return;
    }
    verdict = *again;
  }
  if (verdict == InsertionVerdict::unproven && readable)
    dictationLog(QStringLiteral("the target did not show the paste within %1 s and its field could not be read — "
                                "whether the text landed is not known")
                     .arg(kPasteProofPatience.count() / 1000.0, 0, 'f', 1));
  else if (verdict == InsertionVerdict::unchanged)
    dictationLog(QStringLiteral("the target's field did not change within %1 s — the paste did not land")
                     .arg(kPasteProofPatience.count() / 1000.0, 0, 'f', 1));
  bool typed = false;
  if (verdict == InsertionVerdict::unchanged) {
    if (secureInputActive(std::nullopt) || blockedFrontmostApp() || secretKeeperInFront()) {
      dictationLog(QStringLiteral(
          "the paste left the target unchanged, but a password field or a blocked app is in front now — not typing it"));
      settlePasteboardRestore();
      showCopyNotice(std::nullopt, kNoticeLinger);
      end();
      co_return;
    }
    if (paste->terminal) {
      // Typing into a terminal could run a command: never.
      dictationLog(QStringLiteral("the paste left the terminal unchanged — not typing into a terminal"));
    } else if (!typingReachesTarget(*paste)) {
      // The focus moved on since the paste: the keys (and each Return among
      // them) would land in a window that did not ask for them.
      dictationLog(QStringLiteral("the paste left the target unchanged and another window is in front now — not typing it"));
    } else {
      dictationLog(QStringLiteral("the paste left the target unchanged — typing the text instead"));
      co_await typeText(paste->text);
      if (!self) co_return;
      QCoro::Task<std::optional<InsertionVerdict>> judging = judgePasteAfter(paste, Milliseconds(250));
      const std::optional<InsertionVerdict> typedVerdict = co_await std::move(judging);
      if (!self) co_return;
      if (!typedVerdict) {
        end();
        co_return;
      }
      verdict = *typedVerdict;
      typed = true;
    }
    if (verdict == InsertionVerdict::unchanged) {
      dictationLog(QStringLiteral("insertion via %1 — %2 — keeping it and telling the user")
                       .arg(typed ? QStringLiteral("typed") : QStringLiteral("paste"), verdictLogWord(verdict)));
      endInsertionWait(paste->generation);
      autoSendReturn(*paste, verdict, true);
      qCCritical(lcDictation).noquote()
          << QStringLiteral("dictation: neither the paste nor typing changed the target — the text stays on the clipboard");
      settlePasteboardRestore();
      m_desktop->writeClipboardText(paste->text, ClipboardMode::clipboard);
      showCopyNotice(QStringLiteral("Couldn't paste. Press Ctrl+V."), kNoticeLinger);
      end();
      co_return;
    }
  }
  const bool restoreSoon = verdict == InsertionVerdict::landed;
  const QString plan = paste->keepOnClipboard ? QStringLiteral("leaving the text on the clipboard")
                       : restoreSoon          ? QStringLiteral("restoring the clipboard")
                                              : QStringLiteral("restoring the clipboard late");
  const QString via = typed ? QStringLiteral("typed") : paste->terminal ? QStringLiteral("Shift+Insert") : QStringLiteral("Ctrl+V");
  dictationLog(QStringLiteral("insertion via %1 — %2 — %3").arg(via, verdictLogWord(verdict), plan));
  endInsertionWait(paste->generation);
  autoSendReturn(*paste, verdict, typed);
  if (!paste->keepOnClipboard || m_pendingRestore) {
    co_await Clock::shared().sleep(restoreSoon ? Milliseconds(150) : Milliseconds(2500));
    if (!self) co_return;
    if (verdict == InsertionVerdict::unproven && readable && !paste->cancelled.isCancelled()) {
      const bool landedLate =
          insertionVerdict(paste->before, paste->verifier.snapshot(), paste->text) == InsertionVerdict::landed;
      dictationLog(landedLate ? QStringLiteral("the field shows the paste now — the text landed late")
                              : QStringLiteral("the field still does not show the paste — whether the text landed is not known"));
    }
    if (!paste->cancelled.isCancelled()) settlePasteboardRestore();
  }
  end();
}

void DictationController::autoSendReturn(const PasteContext& paste, InsertionVerdict verdict, bool typed) {
  if (!paste.atOnce || !paste.bundleID) return;
  const std::optional<FrontApplication> front = m_desktop->frontApplication();
  const QStringList listed = dictationAutoSendApps();
  if (!front ||
      std::none_of(listed.begin(), listed.end(), [&](const QString& entry) { return frontIsOf(entry, *front); }))
    return;
  const std::optional<DictationTarget> now = DictationTarget::capture(*m_desktop, 0.25f);
  const bool sameField = paste.element && now && now->focusLookup.isElement() && now->focusLookup.element == *paste.element;
  const std::optional<QString> nowValue =
      sameField ? InsertionVerifier(*m_desktop, now->focusLookup.element).snapshot().value : std::nullopt;
  const bool fieldShows = fieldShowsInsertedText(nowValue, paste.text, paste.before.value);
  const bool frontmost = now && now->processID == paste.processID;
  const bool typedSince = !paste.keyDownsAtPaste || m_userKeyDowns != *paste.keyDownsAtPaste;
  const std::optional<double> sinceClick = m_desktop->secondsSinceLastClick();
  const bool clickedSince = sinceClick && dictationUptime() - paste.pastedAt > *sinceClick;
  const bool send = !clickedSince && !typed && verdict == InsertionVerdict::landed && !paste.keepOnClipboard &&
                    frontmost && sameField && !typedSince && fieldShows && keyListenerWorks();
  if (!send) {
    dictationLog(QStringLiteral("auto send skipped in %1 — %2, %3, frontmost %4, same field %5, typed since paste %6, "
                                "clicked since paste %7, field text %8")
                     .arg(*paste.bundleID, typed ? QStringLiteral("typed") : QStringLiteral("paste"),
                          verdictLogWord(verdict), frontmost ? QStringLiteral("true") : QStringLiteral("false"),
                          sameField ? QStringLiteral("true") : QStringLiteral("false"),
                          typedSince ? QStringLiteral("true") : QStringLiteral("false"),
                          clickedSince ? QStringLiteral("true") : QStringLiteral("false"),
                          nowValue ? (fieldShows ? QStringLiteral("shows it") : QStringLiteral("lacks it"))
                                   : QStringLiteral("none")));
    return;
  }
  // A key the user pressed since the decision withholds the Return.
  if (m_userKeyDowns != *paste.keyDownsAtPaste) return;
  if (m_desktop->postReturn(false))
    dictationLog(QStringLiteral("auto send posted Return in %1, field text %2")
                     .arg(*paste.bundleID, nowValue ? QStringLiteral("shows it") : QStringLiteral("none")));
  else
    qCCritical(lcDictation).noquote()
        << QStringLiteral("dictation: auto send could not build the Return event — nothing was pressed in %1").arg(*paste.bundleID);
}

}  // namespace brevio
