#pragma once

#include "data/BackupCatalog.h"

#include <QDialog>

class QAction;
class QLabel;
class QPushButton;
class QTableWidget;

namespace manager {

class ManagerWindow;

// 工具 → 备份与恢复: the backups of the card file with their time, kind, size and cards; one
// made now; one restored after asking, the current content backed up first. A card file on
// a server gets the portable copy the tool writes, and is told how it is restored.
class BackupsDialog : public QDialog {
    Q_OBJECT
public:
    explicit BackupsDialog(ManagerWindow& window);

    void refresh();
    const QList<data::BackupEntry>& backups() const { return m_backups; }
    void backUpNow();
    void restoreChosen();

private:
    bool onSqlite() const;
    QString cardFile() const;

    ManagerWindow& m_window;
    QList<data::BackupEntry> m_backups;
    QTableWidget* m_table;
    QLabel* m_hint;
    QPushButton* m_backup;
    QPushButton* m_restore;
};

QAction* backupsAction(ManagerWindow& window);

} // namespace manager
