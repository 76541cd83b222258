#pragma once

#include <QList>
#include <QString>

class QMenu;
class QWidget;

namespace shell {

// One item of the main menu: its object name, caption text, blanks and key label.
struct MenuItem {
    const char16_t* objectName;
    const char16_t* text; // empty for a separator
    int blanks;
    const char16_t* key;
    bool isSeparator() const { return text[0] == 0; }
    QString caption() const; // text, blanks, key label
};

const QList<MenuItem>& mainMenuItems();

inline constexpr char16_t kFrontCaption[] = u"名片正面";
inline constexpr char16_t kBackCaption[] = u"名片反面";

// A fresh main menu m_1 holding m_mem; returns m_mem, whose items the popup shows.
// The actions carry their item's object name.
QMenu* buildMainMenu(QWidget* parent);

} // namespace shell
