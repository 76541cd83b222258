#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace engine {

// One cell: a text, or null (no value), which is not the same as the empty text.
using Cell = std::optional<QString>;
// One row of plain values, in the column order of its view.
using Record = QList<Cell>;

// A column as files and grids see it: its name, width in GBK bytes and title.
struct ColumnSpec {
    QString name;
    int width = 0;
    QString title;
};

// Reports progress of long work: done out of total; returns false to cancel.
using Progress = std::function<bool(qint64 done, qint64 total)>;

} // namespace engine
