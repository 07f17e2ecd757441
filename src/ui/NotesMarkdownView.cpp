#include "ui/NotesMarkdownView.h"

#include "ui/CheckboxMark.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace brevio {
namespace {

using Case = NoteBlockKind::Case;

// A quote's bar: a thin capsule as tall as the quoted text.
class QuoteBar : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.2);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, 2, height()), 1, 1);
  }
};

// The text's inline Markdown as rich text with nothing but emphasis, code,
// strikethrough and links: raw HTML stays text, and pictures, which would
// load files from disk, are left out.
QString inlineHtml(const QString& markdown, const QFont& font) {
  QTextDocument document;
  document.setDefaultFont(font);
  document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                 QTextDocument::MarkdownNoHTML));
  QList<std::pair<int, int>> pictures;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (fragment.isValid() && fragment.charFormat().isImageFormat())
        pictures.append({fragment.position(), fragment.length()});
    }
  }
  for (auto picture = pictures.crbegin(); picture != pictures.crend(); ++picture) {
    QTextCursor cursor(&document);
    cursor.setPosition(picture->first);
    cursor.setPosition(picture->first + picture->second, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
  }
  return document.toHtml();
}

QLabel* inlineLabel(const QString& text, const NoteBlockKind& kind, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(noteFont(kind));
  label->setWordWrap(true);
  if (kind.kind == Case::code) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
  } else {
    // Only inline Markdown is wanted: a leading marker the row already drew
    // must not turn into a block again, so a line start that reads as one is
    // escaped first.
    static const QRegularExpression blockStart(QStringLiteral("^([#>+*-]|\\d+[.)])"));
    QString inlineText = text;
    if (blockStart.match(inlineText).hasMatch()) inlineText.prepend(u'\\');
    label->setTextFormat(Qt::RichText);
    label->setText(inlineHtml(inlineText, label->font()));
    // Links ask before they leave the app, like links in the editor.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label, [label](const QString& href) {
      if (const auto& open = NotesMarkdownView::linkOpener()) open(href, label);
    });
  }
  return label;
}

}  // namespace

namespace {
NotesMarkdownView::LinkOpener& installedOpener() {
  static NotesMarkdownView::LinkOpener opener;
  return opener;
}
}  // namespace

const NotesMarkdownView::LinkOpener& NotesMarkdownView::linkOpener() { return installedOpener(); }

void NotesMarkdownView::setLinkOpener(LinkOpener opener) { installedOpener() = std::move(opener); }

QList<DisplayBlock> renderBlocks(const QString& markdown) {
  QList<DisplayBlock> blocks;
  OrderedCounters counters;
  bool fenceOpen = false;
  int fences = 0;
  QString info;
  const QStringList lines = markdown.split(u'\n');
  for (int i = 0; i < lines.size(); ++i) {
    const QString& line = lines[i];
    QString trimmed = line;
    while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t')) trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t')) trimmed.chop(1);
    if (trimmed.startsWith(QStringLiteral("```"))) {
      if (!fenceOpen) {
        ++fences;
        info = trimmed.mid(3);
      }
      fenceOpen = !fenceOpen;
      continue;
    }
    if (fenceOpen) {
      blocks.append({i, NoteBlockKind::code(info, fences), line});
      continue;
    }
    if (trimmed.isEmpty()) {
      counters.clear();
      continue;
    }
    const auto parsed = noteBlockKind(line, counters);
    const DisplayBlock block =
        parsed ? DisplayBlock{i, parsed->kind, parsed->text} : DisplayBlock{i, NoteBlockKind::paragraph(), trimmed};
    if (block.kind.kind != Case::ordered) counters.clear();
    blocks.append(block);
  }
  return blocks;
}

QString toggleTask(const QString& markdown, int line) {
  QStringList lines = markdown.split(u'\n');
  if (line < 0 || line >= lines.size()) return markdown;
  QString& text = lines[line];
  const qsizetype open = text.indexOf(QStringLiteral("- [ ] "));
  if (open >= 0) {
    text.replace(open, 6, QStringLiteral("- [x] "));
  } else {
    const qsizetype done = text.indexOf(QStringLiteral("- [x] "), 0, Qt::CaseInsensitive);
    if (done >= 0) text.replace(done, 6, QStringLiteral("- [ ] "));
  }
  return lines.join(u'\n');
}

NotesMarkdownView::NotesMarkdownView(const QString& markdown, Toggle onToggle, QWidget* parent)
    : QWidget(parent), m_markdown(markdown), m_onToggle(std::move(onToggle)), m_blocks(renderBlocks(markdown)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  for (qsizetype b = 0; b < m_blocks.size(); ++b) {
    const DisplayBlock& block = m_blocks[b];
    const NoteBlockKind& kind = block.kind;
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(kind.isList() ? 20 * kind.indent : 0, 0, 0, 0);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    QLabel* text = inlineLabel(block.content, kind, row);
    switch (kind.kind) {
      case Case::heading:
        if (b > 0) layout->setContentsMargins(0, kind.level == 1 ? 12 : 10, 0, 0);
        break;
      case Case::bullet: {
        layout->setSpacing(8);
        auto* dot = new QLabel(QStringLiteral("•"), row);
        m_markers.append(dot);
        layout->addWidget(dot, 0, Qt::AlignTop);
        break;
      }
      case Case::ordered: {
        layout->setSpacing(6);
        auto* number = new QLabel(QString::number(kind.number) + u'.', row);
        number->setFont(noteFont(kind));
        number->setFixedWidth(16);
        number->setAlignment(Qt::AlignRight | Qt::AlignTop);
        m_markers.append(number);
        layout->addWidget(number, 0, Qt::AlignTop);
        break;
      }
      case Case::checkbox: {
        layout->setSpacing(8);
        auto* button = new QPushButton(row);
        button->setFlat(true);
        button->setFixedSize(18, 18);
        button->setEnabled(bool(m_onToggle));
        button->setAccessibleName(kind.checked ? QStringLiteral("Done") : QStringLiteral("Not done"));
        m_taskBoxes.append({button, kind.checked});
        const int line = block.index;
        connect(button, &QPushButton::clicked, this, [this, line] { clickTask(line); });
        layout->addWidget(button, 0, Qt::AlignTop);
        if (kind.checked) {
          QFont struck = text->font();
          struck.setStrikeOut(true);
          text->setFont(struck);
          text->setForegroundRole(QPalette::PlaceholderText);
        }
        break;
      }
      case Case::code:
        layout->setContentsMargins(8, 3, 8, 3);
        text->setForegroundRole(QPalette::PlaceholderText);
        break;
      case Case::quote: {
        layout->setSpacing(10);
        auto* bar = new QuoteBar(row);
        bar->setFixedWidth(2);
        layout->addWidget(bar);
        text->setForegroundRole(QPalette::PlaceholderText);
        break;
      }
      case Case::divider: {
        auto* rule = new QFrame(row);
        rule->setFrameShape(QFrame::HLine);
        rule->setStyleSheet(QStringLiteral("color: rgba(127,127,127,140);"));
        layout->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(rule, 1);
        text->hide();
        break;
      }
      case Case::paragraph: break;
    }
    layout->addWidget(text, 1);
    if (kind.kind == Case::code) {
      row->setObjectName(QStringLiteral("codeLine"));
      row->setAttribute(Qt::WA_StyledBackground);
      row->setStyleSheet(QStringLiteral("#codeLine { background: rgba(127, 127, 127, 30); border-radius: 5px; }"));
    }
    column->addWidget(row);
  }
  column->addStretch();
  colourMarkers();
}

void NotesMarkdownView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) colourMarkers();
}

// The box is tinted with the label colour itself, which the mark knows to
// tick in the opposite ink; any other tint would get a white tick, lost on
// the near-white disc of the dark appearance.
void NotesMarkdownView::colourMarkers() {
  const QString tertiary = QStringLiteral("color: %1;").arg(Theme::tertiaryLabel(this).name(QColor::HexArgb));
  for (QLabel* marker : std::as_const(m_markers)) marker->setStyleSheet(tertiary);
  for (const auto& [button, done] : std::as_const(m_taskBoxes)) {
    delete button->findChild<CheckboxMark*>();
    auto* mark = new CheckboxMark(done, 14, Theme::primaryLabel(this), false, button);
    mark->move(2, 2);
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->show();
  }
}

void NotesMarkdownView::clickTask(int line) {
  if (m_onToggle) m_onToggle(toggleTask(m_markdown, line));
}

}  // namespace brevio
