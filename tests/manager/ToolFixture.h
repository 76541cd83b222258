#pragma once

#include "TestDatabase.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "data/SchemaVersion.h"
#include "manager/ManagerWindow.h"
#include "platform/keys.h"
#include "platform/prompter.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <memory>

// Watches, while a long step runs, for its progress dialog: notes that it was shown and how
// far it came, and clicks its 取消 once it has come this far (thousandths), when told to.
struct ProgressWatch {
    QString name;
    int cancelAt = -1;
    bool shown = false;
    int highest = -1;
    bool cancelled = false;
    bool lastStepSeen = false; // shown at its end with 取消 greyed: past taking back
    QTimer timer;
    explicit ProgressWatch(const QString& dialogName, int cancelFrom = -1)
        : name(dialogName), cancelAt(cancelFrom) {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        timer.start();
    }
    void look() {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(window);
            if (!dialog || dialog->objectName() != name || !dialog->isVisible())
                continue;
            shown = true;
            highest = std::max(highest, dialog->value());
            auto* cancel = dialog->findChild<QPushButton*>();
            lastStepSeen = lastStepSeen || (cancel && !cancel->isEnabled());
            if (cancelAt >= 0 && !cancelled && dialog->value() >= cancelAt && cancel &&
                cancel->isEnabled()) {
                QTest::mouseClick(cancel, Qt::LeftButton);
                cancelled = true;
            }
        }
    }
};

// The manager window open on a card file at the current version with the cards given, for
// the tests of its tools.
struct ToolWindow {
    testsupport::TestDatabase db;
    context::AppState state;
    platform::ScriptedPrompter prompter;
    platform::KeyState keys;
    context::AppContext ctx{db.tx(), state, prompter, keys, QStringLiteral("pb.ini")};
    std::unique_ptr<manager::ManagerWindow> w;

    using Card = QPair<QString, QList<QPair<QString, QString>>>;
    explicit ToolWindow(const QList<Card>& cards) {
        QString why;
        if (data::upgradeCardFile(db.tx(), &why) != data::UpgradeResult::Upgraded)
            qWarning("upgrade: %s", qPrintable(why));
        for (const Card& card : cards)
            db.addCard(card.first, card.second);
        w = std::make_unique<manager::ManagerWindow>(ctx);
        // Every long step shows its progress at once, so that the tests see it.
        w->setProgressDelay(0);
        w->open();
        w->show();
        w->activateWindow();
        (void)QTest::qWaitForWindowActive(w.get());
        waitLoaded();
    }
    bool waitLoaded() {
        QDeadlineTimer deadline(10000);
        while (w->loading() && !deadline.hasExpired())
            QTest::qWait(5);
        return !w->loading();
    }
    // Runs a menu command by its object name, as a click on it would.
    bool run(const QString& actionName) {
        auto* action = w->findChild<QAction*>(actionName);
        if (!action)
            return false;
        action->trigger();
        return true;
    }
    // Ctrl+Z in the window in front, the manager window or one of its tools.
    void undo() {
        // A progress dialog just closed hands the keys back a moment later.
        QDeadlineTimer deadline(1000);
        while (!QApplication::activeWindow() && !deadline.hasExpired())
            QTest::qWait(5);
        QWidget* front = QApplication::activeWindow() ? QApplication::activeWindow() : w.get();
        QTest::keyClick(front, Qt::Key_Z, Qt::ControlModifier);
        waitLoaded();
    }
    QString cell(const QString& code, const QString& column) {
        const QStringList v =
            db.column(QStringLiteral("SELECT %1 FROM mp WHERE code = '%2'").arg(column, code));
        return v.isEmpty() ? QStringLiteral("<gone>") : v.first();
    }
    // With FHL_SCREENSHOT_DIR set, the tool's window as it looks now, for a person to look at.
    static void screenshot(QWidget* widget, const QString& name) {
        const QByteArray dir = qgetenv("FHL_SCREENSHOT_DIR");
        if (!dir.isEmpty())
            widget->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(name + u".png"));
    }
    // The controls of a tool a screen reader would meet without a name.
    static QStringList unnamed(QWidget* tool) {
        QStringList found;
        for (QWidget* child : tool->findChildren<QWidget*>()) {
            if (child->focusPolicy() == Qt::NoFocus || !child->accessibleName().isEmpty() ||
                child->inherits("QScrollBar") || child->inherits("QHeaderView") ||
                child->inherits("QTableCornerButton") || child->window() != tool->window() ||
                (child->parentWidget() && child->parentWidget()->inherits("QAbstractScrollArea")))
                continue;
            found << QString::fromLatin1(child->metaObject()->className()) + u' ' +
                         child->objectName();
        }
        return found;
    }
    QStringList codes() { return db.column(QStringLiteral("SELECT code FROM mp ORDER BY code")); }
    // Every card and kept version as text, to tell that a refused change left nothing behind.
    QStringList everything() {
        return db.column(QStringLiteral("SELECT code || '|' || COALESCE(name, '') || '|' || "
                                        "COALESCE(dwmc, '') || '|' || COALESCE(zhic, '') FROM mp "
                                        "ORDER BY code")) +
               db.column(
                   QStringLiteral("SELECT kind || '|' || code FROM mp_history ORDER BY hid")) +
               db.column(QStringLiteral("SELECT code || '|' || COALESCE(uid, '') || '|' || "
                                        "COALESCE(data, '') FROM mp_more ORDER BY code"));
    }
    // The card file refuses any change of this card, as a database may at any step of a write.
    bool refuseChangesOf(const QString& code) {
        QSqlQuery query(db.tx().database());
        if (testsupport::TestDatabase::onPostgres())
            return query.exec(QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN "
                                             "IF NEW.code = '%1' THEN RAISE EXCEPTION 'refused'; "
                                             "END IF; RETURN NEW; END $$ LANGUAGE plpgsql")
                                  .arg(code)) &&
                   query.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON mp FOR EACH "
                                             "ROW EXECUTE FUNCTION refuse()"));
        return query.exec(
            QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON mp WHEN NEW.code = "
                           "'%1' BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(code));
    }
};
