#include "app/Desktop.h"
#include "app/Options.h"
#include "app/Startup.h"
#include "app/UserFolder.h"
#include "app/Windows.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "engine/Transaction.h"
#include "engine/widgets/Fonts.h"
#include "manager/ManagerWindow.h"
#include "platform/environment.h"
#include "platform/keys.h"
#include "platform/widgets/QtPrompter.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    // Read before any window system is reached, so --help works without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const app::Options options = app::parseOptions(arguments);
    if (!options.error.isEmpty() || options.help || options.version) {
        const QString text = app::usageText(options);
        std::fputs(text.toLocal8Bit().constData(), options.error.isEmpty() ? stdout : stderr);
        return options.error.isEmpty() ? 0 : 2;
    }
    // Named from where the program was started, before it moves to the user's folder.
    const QString screenshot =
        options.screenshot.isEmpty() ? QString() : QDir().absoluteFilePath(options.screenshot);

    // The window system's name for the windows, given as Qt's -name option after ours were
    // read; other platforms than X11 leave it alone.
    QByteArray instance = app::windowClassInstance(options.manager);
    char nameOption[] = "-name";
    std::vector<char*> qtArguments(argv, argv + argc);
    qtArguments.insert(qtArguments.begin() + 1, {nameOption, instance.data()});
    int qtArgumentCount = int(qtArguments.size());
    qtArguments.push_back(nullptr);
    QApplication application(qtArgumentCount, qtArguments.data());
    // Each window belongs to its own menu entry.
    app::nameProgram(options.manager ? QStringLiteral(FHL_APP_ID ".manager")
                                     : QStringLiteral(FHL_APP_ID));
    QApplication::setWindowIcon(app::programIcon(QCoreApplication::applicationDirPath()));
    // Menus, message boxes and Qt's dialogs in the windows' Song face, not the desktop's.
    QApplication::setFont(engine::applicationFont());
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
    std::unique_ptr<manager::ManagerWindow> managerWindow;
    if (options.userFolder &&
        !app::enterUserFolder(prompter, QCoreApplication::applicationDirPath()))
        return 1;

    const bool started = app::startup(sqlca, prompter, [&](const QString& settingsFile) {
        context.settingsFile = settingsFile;
        if (options.manager) {
            managerWindow = app::openManager(context, screenshot, options.files);
            return;
        }
        mainWindow = std::make_unique<shell::MainWindow>(
            context, [&](const QString& name) { app::openWindow(*mainWindow, name); });
        mainWindow->setFileOpener([&](const QString& name, const QStringList& files) {
            return app::openWindowWithFiles(*mainWindow, name, files);
        });
        QObject::connect(mainWindow.get(), &shell::MainWindow::endRequested, &application,
                         [] { QCoreApplication::exit(0); });
        app::keepKeyboardFocus(*mainWindow);
        mainWindow->show();
        mainWindow->open();
        if (!screenshot.isEmpty())
            app::saveWhenDrawn(*mainWindow, screenshot);
        else
            app::openFilesWhenDrawn(*mainWindow, options.files);
    });
    if (!started)
        return 1;
    return QApplication::exec();
}
