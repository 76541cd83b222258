#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace engine {
class Transaction;
}

namespace data {

inline constexpr char16_t kFirstCardNumber[] = u"10000001";

// A card number as a whole number (decimal digits only, at most 18); nullopt otherwise.
std::optional<qint64> wholeCardNumber(QStringView code);

// The number for a new card: one more than the largest card number that is a whole
// number, compared as numbers, over the given codes; "10000001" when there is none.
// Codes that are not whole numbers are skipped. nullopt when the next number would not
// fit the eight-character column.
std::optional<QString> nextCardNumber(const QStringList& codes);

struct CardNumberResult {
    std::optional<QString> number; // nullopt: none left, or the query failed
    QString error;                 // why there is no number
};

// The same over the stored cards and the codes of cards added but not yet saved.
CardNumberResult makeCardNumber(engine::Transaction& transaction,
                                const QStringList& pendingCodes = {});

} // namespace data
