// Draws cards as the main window shows them (the front, dw_mp_z), one PNG a card, for the
// photographed test cards: make_cards.py --faces writes the cards' fields, this draws them,
// make_cards.py --photograph-faces photographs the drawings.
//
//     render_card_faces FIELDS.json OUTPUT_FOLDER

#include "TestDatabase.h"
#include "context/AppContext.h"
#include "context/AppState.h"
#include "engine/DataStore.h"
#include "engine/widgets/FreeFormView.h"
#include "platform/keys.h"
#include "platform/prompter.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Drawn at twice the screen's size, so that the photograph has print as fine as a real
    // card's.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream err(stderr);
    if (args.size() != 3) {
        err << "usage: render_card_faces FIELDS.json OUTPUT_FOLDER\n";
        return 2;
    }
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        err << "cannot read " << args[1] << "\n";
        return 1;
    }
    const QJsonArray cards = QJsonDocument::fromJson(file.readAll()).array();

    testsupport::TestDatabase db;
    for (qsizetype i = 0; i < cards.size(); ++i) {
        const QJsonObject fields = cards[i].toObject();
        QList<QPair<QString, QString>> values;
        for (const QString& column : fields.keys())
            values.append({column, fields[column].toString()});
        db.addCard(QString::number(10000001 + i), values);
    }
    context::AppState state;
    platform::ScriptedPrompter prompter;
    platform::KeyState keys;
    context::AppContext ctx{db.tx(), state, prompter, keys, {}};
    shell::MainWindow window(ctx, [](const QString&) {});
    window.show();
    window.open();
    window.cards().setSort(QStringLiteral("code A"));
    window.cards().sort();
    auto* view = window.findChild<engine::FreeFormView*>(QStringLiteral("dw_1"));
    for (int row = 1; row <= window.cards().rowCount(); ++row) {
        window.cards().scrollToRow(row);
        QApplication::processEvents();
        // The card alone, without the window's links under it.
        view->grab().save(
            QDir(args[2]).filePath(QStringLiteral("face%1.png").arg(row, 2, 10, QLatin1Char('0'))));
    }
    return 0;
}
