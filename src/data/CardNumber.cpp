#include "data/CardNumber.h"

#include "engine/Transaction.h"

#include <QSqlError>
#include <QSqlQuery>

namespace data {
namespace {

constexpr qint64 kLastCardNumber = 99999999;

// A whole number: decimal digits only, no sign, no blanks.
std::optional<qint64> wholeNumber(QStringView code) {
    if (code.isEmpty() || code.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : code) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

std::optional<qint64> wholeCardNumber(QStringView code) {
    return wholeNumber(code);
}

std::optional<QString> nextCardNumber(const QStringList& codes) {
    std::optional<qint64> largest;
    for (const QString& code : codes) {
        const std::optional<qint64> n = wholeNumber(code);
        if (n && (!largest || *n > *largest))
            largest = n;
    }
    if (!largest)
        return QString::fromUtf16(kFirstCardNumber);
    if (*largest >= kLastCardNumber)
        return std::nullopt;
    return QString::number(*largest + 1);
}

CardNumberResult makeCardNumber(engine::Transaction& transaction, const QStringList& pendingCodes) {
    // Reading every code into the program cost a pass over the whole card file for each new
    // card. The largest eight-digit code comes from the key's index, from the top down; only
    // a card file without one (numbers all shorter, or none) needs the database's full pass.
    QSqlDatabase db = transaction.database();
    QStringList codes = pendingCodes;
    QSqlQuery top(db);
    top.setForwardOnly(true);
    if (!top.exec(QStringLiteral(
            "SELECT code FROM mp WHERE code BETWEEN '10000000' AND '99999999' ORDER BY code DESC")))
        return {std::nullopt, top.lastError().text()};
    bool found = false;
    while (!found && top.next()) {
        const QString code = top.value(0).toString();
        found = code.size() == 8 && wholeNumber(code).has_value();
        if (found)
            codes.append(code);
    }
    top.finish();
    if (!found) {
        const bool server = db.driverName() == u"QPSQL";
        QSqlQuery all(db);
        all.setForwardOnly(true);
        if (!all.exec(server ? QStringLiteral("SELECT max(CAST(code AS BIGINT)) FROM mp "
                                              "WHERE code ~ '^[0-9]{1,18}$'")
                             : QStringLiteral("SELECT max(CAST(code AS INTEGER)) FROM mp "
                                              "WHERE code <> '' AND code NOT GLOB '*[^0-9]*' "
                                              "AND length(code) <= 18")) ||
            !all.next())
            return {std::nullopt, all.lastError().text()};
        if (!all.value(0).isNull())
            codes.append(QString::number(all.value(0).toLongLong()));
    }
    const std::optional<QString> number = nextCardNumber(codes);
    if (!number)
        return {std::nullopt, QStringLiteral("编码已用到 99999999，不能再增加名片。")};
    return {number, QString()};
}

} // namespace data
