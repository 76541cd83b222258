#pragma once

#include <QString>
#include <QStringList>

namespace engine {
class Transaction;
struct ViewDefinition;
} // namespace engine

namespace search {

// dddw_hy: the industry names of table hy, offered by the industry drop-downs.
const engine::ViewDefinition& industryDefinition();

// The industry names in the order the query gives them; empty when the query fails
// (errorText then says why).
QStringList industries(engine::Transaction& transaction, QString* errorText = nullptr);

} // namespace search
