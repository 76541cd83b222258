#include "platform/keys.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>

namespace platform {

KeyState::KeyState(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

KeyState::~KeyState() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool KeyState::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        m_down.insert(key->key());
        break;
    }
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat())
            m_down.remove(key->key());
        break;
    }
    case QEvent::ApplicationDeactivate:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        // A key released while another window, or another application, has the keyboard
        // reaches nobody here: a key that opened or closed a dialog would seem held forever.
        m_down.clear();
        break;
    case QEvent::Hide:
        if (watched->isWindowType()) // a window of the program closing or hiding
            m_down.clear();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace platform
