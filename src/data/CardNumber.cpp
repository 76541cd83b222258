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
    QStringList codes = pendingCodes;
    QSqlQuery query(transaction.database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT code FROM mp"))) {
        return {std::nullopt, query.lastError().text()};
    }
    while (query.next())
        codes.append(query.value(0).toString());
    const std::optional<QString> number = nextCardNumber(codes);
    if (!number)
        return {std::nullopt, QStringLiteral("编码已用到 99999999，不能再增加名片。")};
    return {number, QString()};
}

} // namespace data
