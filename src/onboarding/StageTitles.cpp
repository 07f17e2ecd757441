#include "onboarding/StageTitles.h"

#include "ui/Theme.h"

namespace brevio {
namespace {

void setUp(QLabel& label, const QColor& color, const QFont& font, int width) {
  label.setFont(font);
  label.setWordWrap(true);
  label.setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label.setFixedWidth(width);
  label.setTextFormat(Qt::PlainText);
  label.setAttribute(Qt::WA_TranslucentBackground);
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, color);
  label.setPalette(palette);
  label.setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
}

}  // namespace

StageHeadline::StageHeadline(const QString& text, const QColor& tint, int width, QWidget* parent)
    : QLabel(text, parent) {
  setUp(*this, tint, Theme::systemFont(24, QFont::Bold), width);
}

StageSubline::StageSubline(const QString& text, const QColor& tint, int width, double points, QWidget* parent)
    : QLabel(text, parent) {
  QColor faded = tint;
  faded.setAlphaF(0.55f);
  setUp(*this, faded, Theme::systemFont(points), width);
}

}  // namespace brevio
