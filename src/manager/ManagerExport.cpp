/*
 * Asks for a file name and writes the given cards in the format its ending names. The newer
 * formats go through exportCardFile together with the further data, the others through exportRows,
 * which may report cut values. Both paths leave an error text or none, and one message at the end
 * tells the outcome.
 */
#include "manager/ManagerExport.h"

#include "engine/DataStore.h"
#include "exchange/CardFiles.h"
#include "exchange/Exchange.h"
#include "platform/prompter.h"

namespace manager {

int exportCards(platform::Prompter& prompter, const QList<engine::Record>& cards,
                const QString& what, engine::Transaction* furtherData) {
    const QString caption = QStringLiteral("导出名片");
    if (cards.isEmpty())
        return 0;
    const platform::FileChoice choice = prompter.saveFile(
        u"把" + what + u"导出到文件", QStringLiteral("名片.vcf"), QStringLiteral("vcf"),
        QStringLiteral("vCard (*.vcf),*.vcf,CSV (*.csv),*.csv,Excel (*.xlsx),*.xlsx,"
                       "Dbase Files (*.dbf),*.dbf,Text Files (*.txt),*.txt,"
                       "Excel 5.0 (*.xls),*.xls"));
    // A status other than 1 ends the export quietly with nothing written.
    if (choice.status != 1)
        return 0;
    // Both writers take a store, so the records are first put into one with the exchange
    // definition.
    engine::DataStore store;
    store.setDefinition(&exchange::dwSjdr());
    store.appendRecords(cards);
    QString error;
    QString cutText;
    QString cutDetails;
    switch (exchange::cardFileKind(choice.fileName)) {
    case exchange::CardFileKind::Vcard:
    case exchange::CardFileKind::Csv:
    case exchange::CardFileKind::Xlsx: {
        const engine::formats::WriteResult written = exchange::exportCardFile(
            choice.path, store, engine::formats::VcardVersion::V30, {}, furtherData);
        if (!written.ok)
            error = written.error.isEmpty() ? QStringLiteral("写文件出错。") : written.error;
        break;
    }
    case exchange::CardFileKind::None:
        prompter.message(caption,
                         QStringLiteral("文件名要以 .vcf、.csv、.xlsx、.dbf、.txt 或 .xls 结尾。"),
                         platform::Icon::Exclamation);
        return 0;
    // The remaining kinds come here: .dbf, .txt and .xls.
    default: {
        const exchange::ExportResult result =
            exchange::exportRows(choice.path, choice.fileName, store);
        if (result.status != 1)
            error = result.error.isEmpty() ? QStringLiteral("写文件出错。") : result.error;
        // Cut values do not make the export fail. They turn the closing message into a warning
        // with the details attached.
        if (!result.cut.isEmpty()) {
            const exchange::CutReport report = exchange::cutReport(result.cut);
            cutText = report.text;
            cutDetails = report.details;
        }
    }
    }
    if (!error.isEmpty()) {
        prompter.message(caption, u"没有导出：" + error, platform::Icon::Stop);
        return 0;
    }
    prompter.message(caption,
                     QStringLiteral("已把%1写进 %2。").arg(what, choice.fileName) +
                         (cutText.isEmpty() ? QString() : u"\n" + cutText),
                     cutText.isEmpty() ? platform::Icon::Information : platform::Icon::Exclamation,
                     platform::Buttons::Ok, 1, cutDetails);
    return int(cards.size());
}

} // namespace manager
