#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace engine {

class Transaction;
struct ViewDefinition;

// Every row of a definition without arguments, read in order for a writer that goes through
// them once (the companion tool's export). On SQLite a thread of its own reads the next rows
// while the caller encodes the current one; elsewhere the rows come through Qt's driver. The
// count and the rows come from one read transaction, so they agree.
class RowStream {
public:
    RowStream(Transaction& transaction, const ViewDefinition& definition);
    ~RowStream();
    RowStream(const RowStream&) = delete;
    RowStream& operator=(const RowStream&) = delete;

    // Starts the read; -1 on failure (see error()), else the number of rows to come.
    qint64 start();
    // The next row's cells, valid until the next call; false after the last row or a failure.
    bool next(QList<std::optional<QStringView>>& cells);
    QString error() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace engine
