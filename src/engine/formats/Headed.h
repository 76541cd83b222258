#pragma once

#include "engine/formats/Formats.h"

#include <QStringConverter>

#include <optional>

namespace engine::formats::detail {

// The whole file for the readers that work on bytes; nullopt with the failure filled in when
// it cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path, ReadResult& failure);

// Rows of a table whose first row names the columns, taken into the columns by heading.
class HeadedRows {
public:
    explicit HeadedRows(const QList<ColumnSpec>& columns) : m_columns(columns) {}

    // The heading row; false with result's detail set when no heading names a column.
    bool heading(const QList<QString>& cells, qint64 line, ReadResult& result);
    // One row after the heading; false with result's detail set when it cannot be taken.
    bool row(QList<Cell>& cells, qint64 line, ReadResult& result);
    bool hasHeading() const { return m_haveHeading; }

private:
    const QList<ColumnSpec>& m_columns;
    QList<int> m_target; // column index of each heading cell, -1 when left out
    bool m_haveHeading = false;
};

ReadResult failRead(int code, const QString& detail = {});

// UTF-16 without a byte-order mark, told by its zero bytes (LE or BE); nullopt when the
// bytes do not look so.
std::optional<QStringConverter::Encoding> utf16WithoutMark(QByteArrayView bytes);

} // namespace engine::formats::detail
