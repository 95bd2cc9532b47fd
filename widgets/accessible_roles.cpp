/*
 * Gives three kinds of control their own accessible interfaces through one Qt accessibility
 * factory, installed once by the first set-up call. The factory picks a control by a marker: a
 * dynamic property on sliders and pop-ups, and the frame shape for lines. Each set-up function
 * installs the factory, sets the marker, then drops any interface Qt already built, so the next
 * query goes through the factory. Sliders also have their description refreshed on every value
 * change, and figure labels send a NameChanged event when their text changes.
 */
#include "widgets/accessible_roles.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QVariant>

namespace {

// Where a slider keeps the unit its value is read with.
constexpr char kUnit[] = "sundraAccessibleUnit";
// Set on a pop-up read by its accessible name.
constexpr char kNamed[] = "sundraAccessibleNamed";

// Serves the value interface from the slider's own numbers, while the Value text adds the unit.
class SliderWithUnit final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderWithUnit(QSlider* slider)
        : QAccessibleWidget(slider, QAccessible::Slider)
    { }

    // The value interface is this object itself; every other interface type is left to the base
    // class.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return ValueWithUnit(Slider());
        return QAccessibleWidget::text(kind);
    }

    // setValue clamps to the slider's range, so an out-of-range request lands on the nearest end.
    QVariant currentValue() const override { return Slider()->value(); }
    void setCurrentValue(const QVariant& value) override { Slider()->setValue(value.toInt()); }
    QVariant maximumValue() const override { return Slider()->maximum(); }
    QVariant minimumValue() const override { return Slider()->minimum(); }
    QVariant minimumStepSize() const override { return Slider()->singleStep(); }

private:
    // widget() is the slider given to the constructor, so the cast holds.
    QSlider* Slider() const { return static_cast<QSlider*>(widget()); }
};

// A pop-up as Qt presents it (its list as its one child, the chosen item as its value),
// named by its accessible name.
class NamedComboBox final : public QAccessibleWidget {
public:
    explicit NamedComboBox(QComboBox* popup)
        : QAccessibleWidget(popup, QAccessible::ComboBox)
    { }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Value)
            return Popup()->currentText();
        return QAccessibleWidget::text(kind);
    }

    // The list view is the one child, and only while the pop-up has a view.
    int childCount() const override { return Popup()->view() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && Popup()->view() ? QAccessible::queryAccessibleInterface(Popup()->view())
                                             : nullptr;
    }
    // Index 0 is given only for the interface of the current view; anything else is not a child.
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && Popup()->view() && child->object() == Popup()->view() ? 0 : -1;
    }

private:
    QComboBox* Popup() const { return static_cast<QComboBox*>(widget()); }
};

// A line between parts of a window.
class SeparatorLine final : public QAccessibleWidget {
public:
    explicit SeparatorLine(QFrame* line)
        : QAccessibleWidget(line, QAccessible::Separator)
    { }
};

// Returns nullptr for unmarked controls, so Qt builds its default interface for them.
QAccessibleInterface* Factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("QComboBox")) {
        auto* popup = qobject_cast<QComboBox*>(object);
        if (popup && popup->property(kNamed).toBool())
            return new NamedComboBox(popup);
        return nullptr;
    }
    if (className == QLatin1String("QSlider")) {
        auto* slider = qobject_cast<QSlider*>(object);
        if (slider && slider->property(kUnit).isValid())
            return new SliderWithUnit(slider);
        return nullptr;
    }
    // Only a plain QFrame: its subclasses (labels, fields) have their own interfaces.
    if (className == QLatin1String("QFrame")) {
        auto* frame = qobject_cast<QFrame*>(object);
        if (frame && (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine))
            return new SeparatorLine(frame);
    }
    return nullptr;
}

// A static local is initialised only once, so the factory is installed a single time however many
// controls are set up.
void InstallFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    Q_UNUSED(installed);
}

// An interface made before the control was set up is Qt's own: dropped, so that the
// next question about the control goes through the factory.
template<typename Ours> void Reinterface(QObject* object)
{
    // If the cached interface is already one of ours, it is kept; deleting by unique id removes
    // the other from Qt's cache.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(object);
    if (existing && !dynamic_cast<Ours*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void DescribeValue(QSlider* slider)
{
    slider->setAccessibleDescription(ValueWithUnit(slider));
}

} // namespace

// Value 4 with unit "MB" reads "4 MB"; with no unit or an empty one it reads "4".
QString ValueWithUnit(const QSlider* slider)
{
    const QString unit = slider->property(kUnit).toString();
    return unit.isEmpty() ? QString::number(slider->value())
                          : QString::number(slider->value()) + QLatin1Char(' ') + unit;
}

// The factory and the property come before Reinterface, so the rebuilt interface passes the
// factory's check. The connection uses the slider as context, so it ends when the slider is
// destroyed.
void ReadValueWithUnit(QSlider* slider, const QString& unit)
{
    InstallFactory();
    slider->setProperty(kUnit, unit);
    Reinterface<SliderWithUnit>(slider);
    DescribeValue(slider);
    QObject::connect(slider, &QSlider::valueChanged, slider, [slider] { DescribeValue(slider); });
}

void NameByAccessibleName(QComboBox* popup)
{
    InstallFactory();
    // The marker must be set before Reinterface, or the factory would refuse the pop-up.
    popup->setProperty(kNamed, true);
    Reinterface<NamedComboBox>(popup);
}

void MarkAsSeparator(QFrame* line, const QString& name)
{
    InstallFactory();
    // No marker is needed: the factory recognises lines by their HLine or VLine shape.
    Reinterface<SeparatorLine>(line);
    line->setAccessibleName(name);
}

void ShowsFigures(QLabel* label, const QString& what)
{
    // Without a name of its own a label is read by its text.
    label->setAccessibleName(QString());
    label->setAccessibleDescription(what);
}

// Unchanged text returns early, so no event is sent. The event is NameChanged because the label's
// name comes from its text.
void SetFigures(QLabel* label, const QString& text)
{
    if (label->text() == text)
        return;
    label->setText(text);
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
}
