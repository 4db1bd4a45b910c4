#include "platform/widgets/AccessibleNames.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QToolBar>

namespace ombrell {

namespace {

// Asked for the widget's name, the widget's accessible name; for the rest, Qt's own answers.
class NamedToolBar final : public QAccessibleWidget {
 public:
  explicit NamedToolBar(QToolBar* toolbar) : QAccessibleWidget(toolbar, QAccessible::ToolBar) {}
};

class NamedComboBox final : public QAccessibleWidget {
 public:
  explicit NamedComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return Box()->currentText();
    return QAccessibleWidget::text(kind);
  }
  // The list that drops down, as Qt's own combo box has it.
  int childCount() const override { return Box()->view() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && Box()->view() ? QAccessible::queryAccessibleInterface(Box()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && child->object() == Box()->view() ? 0 : -1;
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action == showMenuAction()) {
      Box()->showPopup();
      return;
    }
    QAccessibleWidget::doAction(action);
  }

 private:
  QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
};

// The toolbars and the combo boxes that take no typing, once they have a name of their own.
bool NeedsNamedInterface(const QWidget& widget) {
  if (widget.accessibleName().isEmpty()) return false;
  if (qobject_cast<const QToolBar*>(&widget)) return true;
  const auto* box = qobject_cast<const QComboBox*>(&widget);
  return box && !box->isEditable();
}

QAccessibleInterface* NamedInterface(const QString& className, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  // Asked once for each class of the object, most derived first: answered for Qt's class.
  if (!widget || !NeedsNamedInterface(*widget)) return nullptr;
  if (auto* toolbar = qobject_cast<QToolBar*>(widget); toolbar && className == QLatin1String("QToolBar"))
    return new NamedToolBar(toolbar);
  if (auto* box = qobject_cast<QComboBox*>(widget); box && className == QLatin1String("QComboBox"))
    return new NamedComboBox(box);
  return nullptr;
}

}  // namespace

void SetHeardName(QWidget& widget, const QString& name) {
  static const bool installed = [] {
    QAccessible::installFactory(NamedInterface);
    return true;
  }();
  (void)installed;
  widget.setAccessibleName(name);
  // Qt's own interface, made before the name, would go on being asked.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(&widget);
  const bool ours = dynamic_cast<NamedToolBar*>(made) || dynamic_cast<NamedComboBox*>(made);
  if (made && !ours && NeedsNamedInterface(widget)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

}  // namespace ombrell
