/*
 * Brings a dropped file's cards into the import grid: the file is read against the numbers the
 * grid already uses, its good cards are appended as pending rows, and one message sums up the
 * outcome.
 */
#include "exchange/DroppedFiles.h"

#include "engine/DataStore.h"
#include "exchange/CardFiles.h"
#include "platform/prompter.h"

namespace exchange {

int importDroppedFile(platform::Prompter& prompter, engine::DataStore& store,
                      engine::Transaction& transaction, const QString& path, const Work& work) {
    namespace f = engine::formats;
    store.acceptText();
    CardReadOptions options;
    // The grid may hold cards not yet saved, so its codes are passed along; new numbers then avoid
    // those as well as the stored ones.
    options.pendingCodes = storeCodes(store);
    options.progress = work.progress;
    options.keepsExtras = false; // the grid holds the card's columns alone
    CardFileCards cards = readCardFileCards(path, transaction, options);
    f::ReadResult& read = cards.read;
    if (work.ended)
        work.ended();
    const QString caption = QStringLiteral("提示");
    // The good cards of a file with bad ones go into the grid; the bad are listed.
    const bool someGood = !cards.bad.isEmpty() && !read.rows.isEmpty();
    if (read.code <= 0 && !someGood) {
        prompter.message(caption, u"用户导入出错!" + f::importReason(read.code),
                         platform::Icon::Stop, platform::Buttons::Ok, 1, read.detail);
        return 0;
    }
    // A partly bad file comes back with an error code, so the count of good rows replaces it: 12
    // good and 3 bad gives 12. This has to precede the move of read.rows below.
    if (someGood)
        read.code = int(read.rows.size());
    const QStringList duplicates = appendImportedRows(store, std::move(read.rows));
    QStringList details;
    if (!cards.bad.isEmpty())
        details << QStringLiteral("有 %1 张名片读不出来，没有放进表格：\n").arg(cards.badCount) +
                       cards.bad.join(u'\n');
    details << read.notes;
    if (!duplicates.isEmpty())
        details << u"可能与已有名片重复：\n" + duplicates.join(u'\n');
    prompter.message(caption,
                     QStringLiteral("用户导入成功!共") + QString::number(read.code) + u"条数据。",
                     platform::Icon::Information, platform::Buttons::Ok, 1, details.join(u'\n'));
    return read.code;
}

} // namespace exchange
