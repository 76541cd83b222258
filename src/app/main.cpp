#include "app/Startup.h"
#include "app/Windows.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "engine/Transaction.h"
#include "platform/environment.h"
#include "platform/keys.h"
#include "platform/widgets/QtPrompter.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

#include <memory>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fenghelu"));
    QApplication::setApplicationDisplayName(QStringLiteral("丰禾录"));
    // The program speaks Chinese, Qt's own dialogs (files, printing, details) too.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        platform::units::setDpi(screen->logicalDotsPerInch());

    engine::Transaction sqlca;
    context::AppState state;
    platform::QtPrompter prompter;
    platform::KeyState keys;
    context::AppContext context{sqlca, state, prompter, keys, QString()};
    std::unique_ptr<shell::MainWindow> mainWindow;

    const bool started = app::startup(sqlca, prompter, [&](const QString& settingsFile) {
        context.settingsFile = settingsFile;
        mainWindow = std::make_unique<shell::MainWindow>(
            context, [&](const QString& name) { app::openWindow(*mainWindow, name); });
        QObject::connect(mainWindow.get(), &shell::MainWindow::endRequested, &application,
                         [] { QCoreApplication::exit(0); });
        mainWindow->show();
        mainWindow->open();
    });
    if (!started)
        return 1;
    return QApplication::exec();
}
