#pragma once

#include "ui/LedgelineKit/Label.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace brevio {

class LedgelineInfo;

// The matched-geometry id of the info icon: the expanded row's icon and the
// compact leading label are one shape moving between two places.
inline constexpr char kInfoIconGeometryId[] = "info_icon";

// One compact side of the info panel: one of the info's labels.
class CompactLabelView : public QWidget {
  Q_OBJECT

 public:
  using Pick = const std::optional<Label>& (LedgelineInfo::*)() const;

  CompactLabelView(LedgelineInfo* info, Pick pick, QWidget* parent);
  LabelView* label() const { return m_label; }
  QSize sizeHint() const override;

 protected:
  QPointer<LedgelineInfo> m_info;

 private:
  void refresh();

  Pick m_pick;
  LabelView* m_label;
};

// The info panel's compact trailing content: its compactTrailing label.
class CompactTrailingView : public CompactLabelView {
  Q_OBJECT

 public:
  explicit CompactTrailingView(LedgelineInfo* info, QWidget* parent = nullptr);
};

// The compact leading content: its compactLeading label, the geometry source
// of the info icon while compact when conversions skip the hide.
class CompactLeadingView : public CompactLabelView {
  Q_OBJECT

 public:
  explicit CompactLeadingView(LedgelineInfo* info, QWidget* parent = nullptr);
  bool isGeometrySource() const;
};

// The expanded content: a 40-point row of the icon and a column of the
// title over the optional description, kept at the leading edge. The texts
// are white (description at 50 %) at the notch, the primary and secondary
// text colours elsewhere, or the info's text colour when it has one.
class InfoView : public QWidget {
  Q_OBJECT

 public:
  explicit InfoView(LedgelineInfo* info, QWidget* parent = nullptr);
  LabelView* icon() const { return m_icon; }
  QLabel* titleLabel() const { return m_title; }
  QLabel* descriptionLabel() const { return m_description; }
  bool isGeometrySource() const;
  QSize sizeHint() const override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  QPointer<LedgelineInfo> m_info;
  LabelView* m_icon;
  QLabel* m_title;
  QLabel* m_description;
};

}  // namespace brevio
