#include "library/editor/NoteTextView.h"

#include "library/editor/NoteDocument.h"
#include "library/editor/NoteFileChip.h"
#include "library/editor/NotePreviewPanel.h"
#include "library/editor/NoteThumbnailCache.h"
#include "platform/core/NotificationCenter.h"
#include "ui/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QUrl>

#include <map>

namespace brevio {
namespace {

using Case = NoteBlockKind::Case;

NoteBlockKind withIndent(NoteBlockKind kind, int indent) {
  kind.indent = std::clamp(indent, 0, 5);
  return kind;
}

// The Markdown habit typed before a space at a line's start, as a kind.
std::optional<NoteBlockKind> markerKind(const QString& prefix, int listIndent) {
  if (prefix == u"#") return NoteBlockKind::heading(1);
  if (prefix == u"##") return NoteBlockKind::heading(2);
  if (prefix == u"###") return NoteBlockKind::heading(3);
  if (prefix == u"-" || prefix == u"*" || prefix == u"+") return NoteBlockKind::bullet(listIndent);
  if (prefix == u">") return NoteBlockKind::quote();
  if (prefix == u"[]" || prefix == u"[ ]") return NoteBlockKind::checkbox(listIndent, false);
  if (prefix == u"[x]" || prefix == u"[X]") return NoteBlockKind::checkbox(listIndent, true);
  if (prefix.size() >= 2 && prefix.endsWith(u'.')) {
    const QStringView digits = QStringView(prefix).chopped(1);
    if (std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isNumber(); }))
      return NoteBlockKind::ordered(listIndent, 1);
  }
  return std::nullopt;
}

// The selection's first character decides: when it carries the key, the
// toggle takes the key off the whole selection.
bool selectionStartHas(const QTextCursor& selection, int key) {
  QTextCursor first(selection.document());
  first.setPosition(selection.selectionStart() + 1);
  return first.charFormat().hasProperty(key);
}

// Copies the blocks of a converted Markdown document in at the cursor.
void insertDocument(QTextCursor& cursor, const QTextDocument& source) {
  bool first = true;
  for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
    if (!first) cursor.insertBlock(block.blockFormat(), block.charFormat());
    else cursor.setBlockFormat(block.blockFormat());
    first = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      if (fragment.charFormat().isImageFormat()) {
        for (qsizetype i = 0; i < fragment.text().size(); ++i) cursor.insertImage(fragment.charFormat().toImageFormat());
      } else {
        cursor.insertText(fragment.text(), fragment.charFormat());
      }
    }
  }
}

}  // namespace

NoteTextView::NoteTextView(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(false);
  setFrameShape(QFrame::NoFrame);
  setTabChangesFocus(false);
  setMouseTracking(true);
  document()->setDocumentMargin(4);
  setAccessibleName(QStringLiteral("Notes editor"));
  document()->documentLayout()->registerHandler(kFileChipObjectType, new NoteFileChip([this] { return m_baseFolder; }, this));
  connect(document(), &QTextDocument::undoCommandAdded, this, &NoteTextView::recordUndoStep);
  NotificationCenter::shared().observe(QString::fromLatin1(kNoteThumbnailReady), this,
                                       [this](const QVariant&) { thumbnailsArrived(); });
  // The editor sits on the detail card's own surface.
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
}

void NoteTextView::setBottomClearance(int points) {
  m_bottomClearance = points;
  applyClearances();
}

void NoteTextView::setTopClearance(int points) {
  m_topClearance = points;
  applyClearances();
}

void NoteTextView::applyClearances() {
  QTextFrameFormat root = document()->rootFrame()->frameFormat();
  const double top = std::max(document()->documentMargin(), double(m_topClearance));
  const double bottom = document()->documentMargin() + m_bottomClearance;
  if (root.topMargin() == top && root.bottomMargin() == bottom) return;
  root.setTopMargin(top);
  root.setBottomMargin(bottom);
  document()->rootFrame()->setFrameFormat(root);
}

NoteBlockKind NoteTextView::currentKind() const { return blockKind(textCursor().block()); }

int NoteTextView::currentListIndent() const {
  const NoteBlockKind kind = currentKind();
  return kind.isList() ? kind.indent : 0;
}

void NoteTextView::setTypingKind(const NoteBlockKind& kind) { setCurrentCharFormat(styledRunFormat({}, kind)); }

void NoteTextView::applyKind(const NoteBlockKind& kind, QTextCursor& cursor) {
  applyBlockAttributes(kind, cursor);
  if (cursor.block() == textCursor().block()) setTypingKind(kind);
}

void NoteTextView::restyleAll() {
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  std::map<int, int> counters;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const NoteBlockKind stored = blockKind(block);
    NoteBlockKind kind = stored;
    if (kind.kind == Case::ordered) {
      const int n = (counters.count(kind.indent) ? counters[kind.indent] : 0) + 1;
      counters[kind.indent] = n;
      for (auto& [level, value] : counters) {
        if (level > kind.indent) value = 0;
      }
      kind.number = n;
    } else {
      counters.clear();
    }
    if (kind.kind == Case::divider && !block.text().isEmpty()) kind = NoteBlockKind::paragraph();
    if (kind == stored && block.blockFormat().hasProperty(NoteKeys::block)) continue;
    QTextCursor at(block);
    applyBlockAttributes(kind, at);
  }
  cursor.endEditBlock();
  viewport()->update();
}

void NoteTextView::undoable(const QString& name, const std::function<void(QTextCursor&)>& change) {
  const int before = document()->availableUndoSteps();
  QTextCursor cursor = textCursor();
  m_pendingName = name;
  cursor.beginEditBlock();
  change(cursor);
  restyleAll();
  cursor.endEditBlock();
  m_pendingName.clear();
  const int after = document()->availableUndoSteps();
  if (after > before) m_undoNames[after] = name;
}

void NoteTextView::recordUndoStep() {
  const int reached = document()->availableUndoSteps();
  // A new step drops whatever Redo could have taken again.
  m_undoNames.erase(m_undoNames.upper_bound(reached), m_undoNames.end());
  m_redoSteps.clear();
  m_undoNames[reached] = m_pendingName;
}

QString NoteTextView::undoActionName() const {
  if (!document()->isUndoAvailable()) return {};
  const auto found = m_undoNames.find(document()->availableUndoSteps());
  return found == m_undoNames.end() ? QString() : found->second;
}

QString NoteTextView::redoActionName() const {
  if (!document()->isRedoAvailable()) return {};
  const auto found = m_redoSteps.find(document()->availableUndoSteps());
  return found == m_redoSteps.end() ? QString() : found->second.second;
}

void NoteTextView::undo() {
  const int from = document()->availableUndoSteps();
  const QString name = undoActionName();
  QTextEdit::undo();
  const int to = document()->availableUndoSteps();
  if (to != from) m_redoSteps[to] = {from, name};
}

void NoteTextView::redo() {
  const auto step = m_redoSteps.find(document()->availableUndoSteps());
  QTextEdit::redo();
  if (step != m_redoSteps.end() && document()->availableUndoSteps() == step->second.first)
    m_undoNames[step->second.first] = step->second.second;
}

void NoteTextView::changeBlock(const NoteBlockKind& kind) {
  undoable(QStringLiteral("Change Block"), [&](QTextCursor& cursor) {
    if (!cursor.hasSelection()) {
      applyKind(currentKind() == kind ? NoteBlockKind::paragraph() : kind, cursor);
      return;
    }
    const QTextBlock last = document()->findBlock(cursor.selectionEnd());
    for (QTextBlock block = document()->findBlock(cursor.selectionStart()); block.isValid(); block = block.next()) {
      QTextCursor at(block);
      applyKind(kind, at);
      if (block == last) break;
    }
  });
}

void NoteTextView::toggleInline(int key, const QVariant& value, const QString& name) {
  if (!textCursor().hasSelection()) {
    // Only what is typed next changes: no step to undo.
    QTextCharFormat format = currentCharFormat();
    if (format.hasProperty(key)) format.clearProperty(key);
    else format.setProperty(key, value);
    setCurrentCharFormat(styledRunFormat(format, currentKind()));
    return;
  }
  undoable(name, [&](QTextCursor& cursor) {
    const bool remove = selectionStartHas(cursor, key);
    for (int pos = cursor.selectionStart(); pos < cursor.selectionEnd(); ++pos) {
      QTextCursor one(document());
      one.setPosition(pos);
      one.setPosition(pos + 1, QTextCursor::KeepAnchor);
      QTextCharFormat format = one.charFormat();
      if (remove) format.clearProperty(key);
      else format.setProperty(key, value);
      if (!format.isImageFormat()) one.setCharFormat(styledRunFormat(format, blockKind(one.block())));
    }
  });
}

void NoteTextView::toggleBold() { toggleInline(NoteKeys::bold, true, QStringLiteral("Bold")); }

void NoteTextView::toggleItalic() { toggleInline(NoteKeys::italic, QStringLiteral("*"), QStringLiteral("Italic")); }

void NoteTextView::insertMarkdown(const QString& markdown) {
  QTextDocument converted;
  markdownToAttributed(markdown, converted, m_baseFolder);
  undoable(QStringLiteral("Insert"), [&](QTextCursor& cursor) {
    // The inserted lines never split a paragraph: they go after the one the
    // caret is in, or before it when the caret stands at its very start.
    const bool atStart = cursor.atBlockStart();
    cursor.clearSelection();
    if (atStart) {
      cursor.movePosition(QTextCursor::StartOfBlock);
      const QTextBlockFormat own = cursor.blockFormat();
      const QTextCharFormat ownChars = cursor.block().charFormat();
      insertDocument(cursor, converted);
      cursor.insertBlock(own, ownChars);
      cursor.movePosition(QTextCursor::PreviousBlock);
      cursor.movePosition(QTextCursor::EndOfBlock);
    } else {
      cursor.movePosition(QTextCursor::EndOfBlock);
      cursor.insertBlock();
      insertDocument(cursor, converted);
    }
    setTextCursor(cursor);
  });
}

bool NoteTextView::handleShortcut(QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();
  const int indent = currentListIndent();
  if (mods == (Qt::ControlModifier | Qt::AltModifier)) {
    if (key == Qt::Key_0) return changeBlock(NoteBlockKind::paragraph()), true;
    if (key == Qt::Key_1) return changeBlock(NoteBlockKind::heading(1)), true;
    if (key == Qt::Key_2) return changeBlock(NoteBlockKind::heading(2)), true;
    if (key == Qt::Key_3) return changeBlock(NoteBlockKind::heading(3)), true;
  }
  if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
    if (key == Qt::Key_7 || key == Qt::Key_Ampersand) return changeBlock(NoteBlockKind::ordered(indent, 1)), true;
    if (key == Qt::Key_8 || key == Qt::Key_Asterisk) return changeBlock(NoteBlockKind::bullet(indent)), true;
    if (key == Qt::Key_U) return changeBlock(NoteBlockKind::checkbox(indent, false)), true;
  }
  if (mods == Qt::ControlModifier) {
    if (key == Qt::Key_B) return toggleBold(), true;
    if (key == Qt::Key_I) return toggleItalic(), true;
  }
  return false;
}

bool NoteTextView::handleReturn() {
  QTextCursor cursor = textCursor();
  const NoteBlockKind kind = blockKind(cursor.block());
  const bool atEnd = !cursor.hasSelection() && cursor.atBlockEnd();
  if (cursor.block().text().isEmpty() && (kind.isList() || kind.kind == Case::quote)) {
    // An empty item leaves its list one level at a time.
    undoable(QStringLiteral("Change Block"), [&](QTextCursor& at) {
      applyKind(kind.isList() && kind.indent >= 1 ? withIndent(kind, kind.indent - 1) : NoteBlockKind::paragraph(), at);
    });
    return true;
  }
  cursor.beginEditBlock();
  {
    cursor.insertBlock();
    if (kind.kind == Case::heading || kind.kind == Case::divider) applyKind(NoteBlockKind::paragraph(), cursor);
    else if (kind.kind == Case::checkbox && atEnd) applyKind(NoteBlockKind::checkbox(kind.indent, false), cursor);
    else setTypingKind(blockKind(cursor.block()));
  }
  restyleAll();
  cursor.endEditBlock();
  setTextCursor(cursor);
  return true;
}

bool NoteTextView::handleBackspace() {
  const QTextCursor caret = textCursor();
  const NoteBlockKind kind = blockKind(caret.block());
  if (caret.hasSelection() || !caret.atBlockStart() || kind.kind == Case::paragraph) return false;
  const bool demote = !kind.isList() || kind.indent == 0;
  undoable(QStringLiteral("Change Block"), [&](QTextCursor& cursor) {
    applyKind(demote ? NoteBlockKind::paragraph() : withIndent(kind, kind.indent - 1), cursor);
  });
  return true;
}

bool NoteTextView::handleTab(bool back) {
  const NoteBlockKind kind = currentKind();
  if (!kind.isList()) return false;
  if (back ? kind.indent <= 0 : kind.indent >= 5) return false;
  undoable(back ? QStringLiteral("Outdent") : QStringLiteral("Indent"), [&](QTextCursor& cursor) {
    applyKind(withIndent(kind, kind.indent + (back ? -1 : 1)), cursor);
  });
  return true;
}

bool NoteTextView::convertLineMarker() {
  QTextCursor cursor = textCursor();
  if (cursor.hasSelection() || cursor.positionInBlock() == 0) return false;
  const QString prefix = cursor.block().text().left(cursor.positionInBlock());
  const auto kind = markerKind(prefix, currentListIndent());
  if (!kind) return false;
  undoable(QStringLiteral("Change Block"), [&](QTextCursor& edit) {
    edit.setPosition(edit.block().position());
    edit.setPosition(edit.block().position() + int(prefix.size()), QTextCursor::KeepAnchor);
    edit.removeSelectedText();
    applyBlockAttributes(*kind, edit);
    cursor = edit;
  });
  setTextCursor(cursor);
  setTypingKind(*kind);
  return true;
}

void NoteTextView::convertClosingMarker(QChar typed) {
  QTextCursor cursor = textCursor();
  if (cursor.hasSelection()) return;
  const QString prefix = cursor.block().text().left(cursor.positionInBlock());
  const QString marker = typed == u'*' && prefix.endsWith(QStringLiteral("**")) ? QStringLiteral("**") : QString(typed);
  const qsizetype close = prefix.size() - marker.size();
  if (close < 1 || close - marker.size() < 0) return;
  const qsizetype open = prefix.lastIndexOf(marker, close - marker.size());
  if (open < 0) return;
  const qsizetype length = close - open - marker.size();
  if (length <= 0) return;
  if (marker == u"*" && open > 0 && prefix[open - 1] == u'*') return;
  if (marker == u"_" && open > 0 && !prefix[open - 1].isSurrogate() && prefix[open - 1].isLetterOrNumber()) return;

  const int start = cursor.block().position();
  const NoteBlockKind kind = blockKind(cursor.block());
  const QString name = typed == u'`' ? QStringLiteral("Code") : marker == u"**" ? QStringLiteral("Bold") : QStringLiteral("Italic");
  undoable(name, [&](QTextCursor&) {
    QTextCursor edit(document());
    edit.setPosition(start + int(close));
    edit.setPosition(start + int(close + marker.size()), QTextCursor::KeepAnchor);
    edit.removeSelectedText();
    edit.setPosition(start + int(open));
    edit.setPosition(start + int(open + marker.size()), QTextCursor::KeepAnchor);
    edit.removeSelectedText();
    edit.setPosition(start + int(open));
    edit.setPosition(start + int(open + length), QTextCursor::KeepAnchor);
    for (int pos = edit.selectionStart(); pos < edit.selectionEnd(); ++pos) {
      QTextCursor one(document());
      one.setPosition(pos);
      one.setPosition(pos + 1, QTextCursor::KeepAnchor);
      QTextCharFormat format = one.charFormat();
      if (typed == u'`') format.setProperty(NoteKeys::code, true);
      else if (marker == u"**") format.setProperty(NoteKeys::bold, true);
      else format.setProperty(NoteKeys::italic, marker);
      one.setCharFormat(styledRunFormat(format, kind));
    }
  });
  cursor.setPosition(start + int(open + length));
  setTextCursor(cursor);
  setTypingKind(kind);
}

void NoteTextView::convertLink() {
  QTextCursor cursor = textCursor();
  if (cursor.hasSelection()) return;
  const QString prefix = cursor.block().text().left(cursor.positionInBlock());
  const qsizetype middle = prefix.lastIndexOf(QStringLiteral("]("), prefix.size() - 3);
  if (middle < 0) return;
  const qsizetype open = prefix.lastIndexOf(u'[', middle - 1);
  if (open < 0 || middle < 1) return;
  const QString label = prefix.mid(open + 1, middle - open - 1);
  const QString target = prefix.mid(middle + 2, prefix.size() - 1 - middle - 2);
  if (label.isEmpty() || target.isEmpty()) return;
  const int start = cursor.block().position();
  const NoteBlockKind kind = blockKind(cursor.block());
  QTextCharFormat keys;
  keys.setAnchor(true);
  keys.setAnchorHref(target);
  keys.setProperty(NoteKeys::linkTarget, target);
  undoable(QStringLiteral("Link"), [&](QTextCursor&) {
    cursor.setPosition(start + int(open));
    cursor.setPosition(start + int(prefix.size()), QTextCursor::KeepAnchor);
    cursor.insertText(label, styledRunFormat(keys, kind));
  });
  setTextCursor(cursor);
  setTypingKind(kind);
}

void NoteTextView::keyPressEvent(QKeyEvent* event) {
  if (isReadOnly()) return QTextEdit::keyPressEvent(event);
  if (event->matches(QKeySequence::Undo)) return undo();
  if (event->matches(QKeySequence::Redo)) return redo();
  if (handleShortcut(event)) return;
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (plain && !(event->modifiers() & Qt::ShiftModifier) && handleReturn()) return;
      break;
    case Qt::Key_Backspace:
      if (plain && handleBackspace()) return;
      break;
    case Qt::Key_Tab:
      if (handleTab(false)) return;
      break;
    case Qt::Key_Backtab:
      if (handleTab(true)) return;
      break;
    default: break;
  }
  const QString text = event->text();
  if (plain && text == u" " && convertLineMarker()) return;
  QTextEdit::keyPressEvent(event);
  if (!plain || text.size() != 1) return;
  if (text == u"*" || text == u"_" || text == u"`") convertClosingMarker(text[0]);
  else if (text == u")") convertLink();
}

QRectF NoteTextView::checkboxRect(const QTextBlock& block) const {
  const QRectF bounds = document()->documentLayout()->blockBoundingRect(block);
  const QTextLayout* layout = block.layout();
  const qreal lineHeight = layout && layout->lineCount() > 0 ? layout->lineAt(0).height() : 16;
  // A circle of 14 points whose right edge is 2 points before the text.
  const qreal left = bounds.left() + block.blockFormat().leftMargin() - 16;
  const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  return QRectF(left, bounds.top() + block.blockFormat().topMargin() + lineHeight / 2 - 7, 14, 14).translated(offset);
}

QTextBlock NoteTextView::checkboxAt(const QPoint& point) const {
  const QTextBlock block = cursorForPosition(point).block();
  if (blockKind(block).kind != Case::checkbox) return {};
  return checkboxRect(block).adjusted(-3, -3, 3, 3).contains(point) ? block : QTextBlock();
}

void NoteTextView::mousePressEvent(QMouseEvent* event) {
  m_pressAt = event->pos();
  const QTextBlock box = event->button() == Qt::LeftButton && !isReadOnly() ? checkboxAt(event->pos()) : QTextBlock();
  if (!box.isValid()) return QTextEdit::mousePressEvent(event);
  NoteBlockKind kind = blockKind(box);
  kind.checked = !kind.checked;
  QTextCursor end(box);
  end.movePosition(QTextCursor::EndOfBlock);
  setTextCursor(end);
  undoable(QStringLiteral("Toggle"), [&](QTextCursor& cursor) { applyKind(kind, cursor); });
}

void NoteTextView::mouseMoveEvent(QMouseEvent* event) {
  QTextEdit::mouseMoveEvent(event);
  const QPoint at = event->pos();
  viewport()->setCursor(checkboxAt(at).isValid()        ? Qt::ArrowCursor
                        : !anchorAt(at).isEmpty()       ? Qt::PointingHandCursor
                                                        : Qt::IBeamCursor);
}

void NoteTextView::mouseReleaseEvent(QMouseEvent* event) {
  QTextEdit::mouseReleaseEvent(event);
  const bool click = event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ShiftModifier) &&
                     (event->pos() - m_pressAt).manhattanLength() < QApplication::startDragDistance();
  if (!click || textCursor().hasSelection()) return;
  const QString href = anchorAt(event->pos());
  if (!href.isEmpty()) emit linkActivated(href);
}

QVariant NoteTextView::loadResource(int type, const QUrl& name) {
  if (type != QTextDocument::ImageResource || !name.isLocalFile()) return QTextEdit::loadResource(type, name);
  if (const auto image = NoteThumbnailCache::shared().thumbnail(name.toLocalFile())) return *image;
  // Twice the widest line, so the picture stays sharp on a 2x screen.
  NoteThumbnailCache::shared().request(name.toLocalFile(), m_baseFolder, QSize(1240, 1240));
  m_waitingImages.insert(name);
  QImage placeholder(1, 1, QImage::Format_ARGB32_Premultiplied);
  QColor faint = palette().color(QPalette::Text);
  faint.setAlphaF(0.06f);
  placeholder.fill(faint);
  return placeholder;
}

void NoteTextView::thumbnailsArrived() {
  for (auto it = m_waitingImages.begin(); it != m_waitingImages.end();) {
    if (const auto image = NoteThumbnailCache::shared().thumbnail(it->toLocalFile())) {
      document()->addResource(QTextDocument::ImageResource, *it, *image);
      it = m_waitingImages.erase(it);
    } else {
      ++it;
    }
  }
  // File chips draw their previews straight from the store.
  viewport()->update();
}

void NoteTextView::showPreview(const QString& path) { NotePreviewPanel::shared()->showPreview(path, m_baseFolder); }

void NoteTextView::paintEvent(QPaintEvent* event) {
  QTextEdit::paintEvent(event);
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  // Bullets, numbers and open boxes stay quieter than the text; a ticked
  // box takes the text's own colour.
  const QColor ink = palette().color(QPalette::Text);
  QColor marker = ink;
  marker.setAlphaF(0.45f);
  QColor faint = ink;
  faint.setAlphaF(0.35);
  const QRect visible = viewport()->rect();
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    const QRectF bounds = document()->documentLayout()->blockBoundingRect(block).translated(offset);
    if (bounds.bottom() < visible.top()) continue;
    if (bounds.top() > visible.bottom()) break;
    const NoteBlockKind kind = blockKind(block);
    const QTextBlockFormat format = block.blockFormat();
    const QTextLayout* layout = block.layout();
    const qreal lineHeight = layout && layout->lineCount() > 0 ? layout->lineAt(0).height() : 16;
    const qreal top = bounds.top() + format.topMargin();
    const qreal textLeft = bounds.left() + format.leftMargin();
    switch (kind.kind) {
      case Case::bullet:
        painter.setPen(Qt::NoPen);
        painter.setBrush(marker);
        painter.drawEllipse(QPointF(textLeft - 10, top + lineHeight / 2), 2, 2);
        break;
      case Case::ordered: {
        painter.setPen(marker);
        painter.setFont(Theme::systemFont(13));
        // Right-aligned 6 points before the text, whatever the number's width.
        painter.drawText(QRectF(textLeft - 46, top, 40, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(kind.number) + u'.');
        break;
      }
      case Case::checkbox: {
        const QRectF box = checkboxRect(block);
        if (!kind.checked) {
          painter.setPen(QPen(marker, 1.3));
          painter.setBrush(Qt::NoBrush);
          painter.drawEllipse(box.adjusted(0.65, 0.65, -0.65, -0.65));
          break;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawEllipse(box);
        const QRectF r = box.adjusted(3.92, 4.2, -3.92, -4.2);
        QPainterPath tick;
        tick.moveTo(r.left(), r.center().y() + 0.5);
        tick.lineTo(r.left() + 0.38 * r.width(), r.bottom());
        tick.lineTo(r.right(), r.top());
        // The editor draws on the card's surface (its own base is clear), so
        // the tick takes the colour opposite the text.
        const QColor tickInk = ink.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
        painter.setPen(QPen(tickInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
        break;
      }
      case Case::quote:
        painter.setPen(Qt::NoPen);
        painter.setBrush(faint);
        painter.drawRoundedRect(QRectF(bounds.left() + 2, top, 3, bounds.height() - format.topMargin() -
                                                                      format.bottomMargin()),
                                1.5, 1.5);
        break;
      case Case::divider:
        painter.setPen(QPen(faint, 1));
        painter.drawLine(QPointF(bounds.left() + 4, top + lineHeight / 2), QPointF(bounds.right() - 4, top + lineHeight / 2));
        break;
      default: break;
    }
  }
}

QMenu* NoteTextView::createBlockContextMenu(const QPoint& viewportPoint) {
  QMenu* menu = createStandardContextMenu(viewportPoint);
  // The standard Undo and Redo say which step they take back.
  for (QAction* action : menu->actions()) {
    const bool isUndo = action->objectName() == u"edit-undo";
    const bool isRedo = action->objectName() == u"edit-redo";
    if (!isUndo && !isRedo) continue;
    const QString name = isUndo ? undoActionName() : redoActionName();
    if (!name.isEmpty()) action->setText((isUndo ? QStringLiteral("&Undo ") : QStringLiteral("&Redo ")) + name);
    QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
    connect(action, &QAction::triggered, this, isUndo ? &NoteTextView::undo : &NoteTextView::redo);
  }
  QAction* before = menu->actions().value(0);
  const int indent = currentListIndent();
  const NoteBlockKind current = currentKind();
  const auto addBlockItem = [&](const QString& title, const NoteBlockKind& kind, const QKeySequence& keys) {
    auto* action = new QAction(title, menu);
    action->setShortcut(keys);
    action->setCheckable(true);
    // Any list level matches its list; headings match only their own level.
    action->setChecked(kind.kind == current.kind && (kind.kind != Case::heading || kind.level == current.level));
    connect(action, &QAction::triggered, this, [this, kind] { changeBlock(kind); });
    menu->insertAction(before, action);
  };
  const auto addInlineItem = [&](const QString& title, const QKeySequence& keys, void (NoteTextView::*toggle)()) {
    auto* action = new QAction(title, menu);
    action->setShortcut(keys);
    connect(action, &QAction::triggered, this, toggle);
    menu->insertAction(before, action);
  };
  const int ctrlAlt = Qt::CTRL | Qt::ALT;
  const int ctrlShift = Qt::CTRL | Qt::SHIFT;
  addBlockItem(QStringLiteral("Heading"), NoteBlockKind::heading(1), QKeySequence(ctrlAlt | Qt::Key_1));
  addBlockItem(QStringLiteral("Subheading"), NoteBlockKind::heading(2), QKeySequence(ctrlAlt | Qt::Key_2));
  addBlockItem(QStringLiteral("Small Heading"), NoteBlockKind::heading(3), QKeySequence(ctrlAlt | Qt::Key_3));
  addBlockItem(QStringLiteral("Body Text"), NoteBlockKind::paragraph(), QKeySequence(ctrlAlt | Qt::Key_0));
  menu->insertSeparator(before);
  addBlockItem(QStringLiteral("Bullet List"), NoteBlockKind::bullet(indent), QKeySequence(ctrlShift | Qt::Key_8));
  addBlockItem(QStringLiteral("Numbered List"), NoteBlockKind::ordered(indent, 1), QKeySequence(ctrlShift | Qt::Key_7));
  addBlockItem(QStringLiteral("Checklist"), NoteBlockKind::checkbox(indent, false), QKeySequence(ctrlShift | Qt::Key_U));
  addBlockItem(QStringLiteral("Quote"), NoteBlockKind::quote(), QKeySequence());
  menu->insertSeparator(before);
  addInlineItem(QStringLiteral("Bold"), QKeySequence(Qt::CTRL | Qt::Key_B), &NoteTextView::toggleBold);
  addInlineItem(QStringLiteral("Italic"), QKeySequence(Qt::CTRL | Qt::Key_I), &NoteTextView::toggleItalic);
  menu->insertSeparator(before);
  return menu;
}

void NoteTextView::contextMenuEvent(QContextMenuEvent* event) {
  // A right click outside the selection puts the caret where it points, so
  // the block items act on the paragraph under the pointer.
  if (event->reason() == QContextMenuEvent::Mouse) {
    const QTextCursor clicked = cursorForPosition(event->pos());
    const QTextCursor current = textCursor();
    const bool insideSelection = current.hasSelection() && clicked.position() >= current.selectionStart() &&
                                 clicked.position() <= current.selectionEnd();
    if (!insideSelection) setTextCursor(clicked);
  }
  QMenu* menu = createBlockContextMenu(event->pos());
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

bool NoteTextView::canInsertFromMimeData(const QMimeData* source) const {
  if (source->hasUrls()) {
    const QList<QUrl> urls = source->urls();
    return !isReadOnly() && std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
  }
  return source->hasText();
}

void NoteTextView::insertFromMimeData(const QMimeData* source) {
  if (isReadOnly()) return;
  if (source->hasUrls()) {
    // Only local files are taken; anything from the network is refused.
    QStringList files;
    for (const QUrl& url : source->urls()) {
      if (!url.isLocalFile()) return;
      files << url.toLocalFile();
    }
    const QString markdown = m_onDropFiles ? m_onDropFiles(files) : QString();
    if (!markdown.isEmpty()) insertMarkdown(markdown);
    return;
  }
  if (!source->hasText()) return;
  // Pasted text comes in as typed text with the paragraph's own style.
  QTextCursor cursor = textCursor();
  cursor.beginEditBlock();
  cursor.insertText(source->text(), styledRunFormat({}, blockKind(cursor.block())));
  restyleAll();
  cursor.endEditBlock();
  setTextCursor(cursor);
}

}  // namespace brevio
