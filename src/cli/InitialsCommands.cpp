#include "cli/InitialsCommands.h"

#include "data/CardColumns.h"
#include "data/Initials.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"

namespace cli {
namespace {

bool hasReadings(const data::InitialsData& initials) {
    return !initials.phrases.isEmpty() || !initials.surnames.isEmpty();
}

int printInitials(const data::InitialsData& initials, const QStringList& texts, bool names) {
    if (!hasReadings(initials))
        err() << "名片库里没有词语和姓氏的读音，只按单字拼音；运行 init --upgrade 可补上。\n";
    for (const QString& text : texts) {
        out() << (names ? data::personInitials(text, initials, data::cardColumnWidth(u"xmpy"))
                        : data::companyInitials(text, initials, data::cardColumnWidth(u"dwpy")))
              << "\n";
    }
    return Done;
}

int updateAll(engine::Transaction& tx, const data::InitialsData& initials) {
    if (!hasReadings(initials)) {
        err() << "名片库里没有词语和姓氏的读音，没有改动任何名片；请先运行 init --upgrade。\n";
        return Refused;
    }
    engine::DataStore cards;
    cards.setDefinition(&data::cardInitialsDefinition());
    cards.setTransaction(&tx);
    if (cards.retrieve() < 0) {
        err() << "读名片出错：" << cards.lastError() << "\n";
        return Refused;
    }
    const int changed = data::recomputeInitials(cards, initials);
    if (changed > 0) {
        QString why;
        if (!engine::saveView(cards, tx, &why)) {
            err() << "数据保存出错，没有改动任何名片：" << why << "\n";
            return Refused;
        }
    }
    out() << "已重算 " << cards.rowCount() << " 张名片的拼音首码，" << changed << " 张有改动。\n";
    return Done;
}

} // namespace

int initialsCommand(const Invocation& call) {
    QStringList args = call.args;
    const bool names = args.removeAll(QStringLiteral("--name")) > 0;
    const bool all = args.removeAll(QStringLiteral("--update-all")) > 0;
    if (all ? (names || !args.isEmpty()) : args.isEmpty())
        return Usage;
    engine::Transaction tx;
    if (!connectTo(tx, call.settingsFile, false))
        return Refused;
    const data::InitialsData initials = data::loadInitialsData(tx);
    return all ? updateAll(tx, initials) : printInitials(initials, args, names);
}

} // namespace cli
