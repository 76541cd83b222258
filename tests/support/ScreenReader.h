#pragma once

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

namespace testsupport {

// What a screen reader cannot name in a window: the window itself when it has no name, and
// every control the keyboard can reach that says nothing but its kind (listed by object name).
inline QStringList namelessControls(QWidget* window) {
    QStringList nameless;
    const auto nameOf = [](QObject* object) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object);
        return face ? face->text(QAccessible::Name).trimmed() : QString();
    };
    if (nameOf(window).isEmpty())
        nameless << QStringLiteral("(window)");
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(window) || child->focusPolicy() == Qt::NoFocus ||
            qobject_cast<QScrollBar*>(child))
            continue;
        // A scroll area's viewport and the editor inside a combo box are named by their owner.
        if (child->parentWidget() && (child->parentWidget()->inherits("QAbstractScrollArea") ||
                                      child->parentWidget()->inherits("QComboBox")))
            continue;
        if (nameOf(child).isEmpty())
            nameless << (child->objectName().isEmpty()
                             ? QString::fromLatin1(child->metaObject()->className())
                             : child->objectName());
    }
    return nameless;
}

} // namespace testsupport
