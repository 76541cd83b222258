#pragma once

#include "engine/Record.h"

#include <QList>
#include <QString>

#include <vector>

namespace engine {

// One row packed the way the card store keeps it: a single text whose first n+1 characters
// are the offsets of the n values that follow them, and a mask of the null values.
struct PackedRecord {
    QString data;
    quint64 nulls = 0;

    int columns() const { return data.isEmpty() ? 0 : int(data[0].unicode()) - 1; }
    bool isNull(int column0) const { return nulls & (quint64(1) << column0); }
    QStringView view(int column0) const {
        const qsizetype begin = data[column0].unicode();
        return QStringView(data).mid(begin, data[column0 + 1].unicode() - begin);
    }
    Cell cell(int column0) const {
        if (column0 >= columns() || isNull(column0))
            return std::nullopt;
        return view(column0).toString();
    }
};

// Rows read from a file, as compact as the store's rows, so that an import costs what its
// values take and the store takes the rows over without copying them.
class PackedRecords {
public:
    PackedRecords() = default;
    // Packs a list of records; a reader that finishes its rows as records hands them over so.
    // Rows are checked against their columns' widths before, so every one fits.
    PackedRecords(const QList<Record>& records) {
        m_rows.reserve(size_t(records.size()));
        for (const Record& r : records) {
            if (!append(r))
                qFatal("PackedRecords: a row of %d values does not fit", int(r.size()));
        }
    }

    // Offsets are 16-bit and nulls a 64-bit mask: far more than a card holds.
    static constexpr qsizetype kMaxLength = 0xFFFF;
    static constexpr int kMaxColumns = 64;

    // Packs the values exactly (no spare capacity); false when the row cannot be packed.
    bool append(const Record& values) { return appendValues(values); }
    // The same from views of the values, so that a reader need not make a text of each.
    bool append(const QList<std::optional<QStringView>>& values) { return appendValues(values); }

    // Values: a list of optional texts or views of them.
    template <class Values>
    static std::optional<PackedRecord> pack(const Values& values, int columns) {
        if (columns > kMaxColumns)
            return std::nullopt;
        qsizetype total = columns + 1;
        for (int c = 0; c < columns && c < values.size(); ++c) {
            if (values[c])
                total += values[c]->size();
        }
        if (total > kMaxLength)
            return std::nullopt;
        PackedRecord row;
        row.data.reserve(total);
        row.data.resize(columns + 1);
        qsizetype pos = columns + 1;
        for (int c = 0; c < columns; ++c) {
            row.data[c] = QChar(char16_t(pos));
            if (c < values.size() && values[c])
                pos += values[c]->size();
            else
                row.nulls |= quint64(1) << c;
        }
        row.data[columns] = QChar(char16_t(pos));
        for (int c = 0; c < columns && c < values.size(); ++c) {
            if (values[c])
                row.data += *values[c];
        }
        return row;
    }

    qsizetype size() const { return qsizetype(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }
    void clear() { m_rows.clear(); }
    const PackedRecord& packed(qsizetype i) const { return m_rows[size_t(i)]; }

    Record at(qsizetype i) const {
        const PackedRecord& row = m_rows[size_t(i)];
        Record out(row.columns());
        for (int c = 0; c < row.columns(); ++c)
            out[c] = row.cell(c);
        return out;
    }
    Record operator[](qsizetype i) const { return at(i); }
    Record first() const { return at(0); }
    Record last() const { return at(size() - 1); }

    QList<Record> toList() const {
        QList<Record> out;
        out.reserve(size());
        for (qsizetype i = 0; i < size(); ++i)
            out.append(at(i));
        return out;
    }
    operator QList<Record>() const { return toList(); }

    // Hands the rows over, leaving this list empty.
    std::vector<PackedRecord> take() { return std::exchange(m_rows, {}); }

    // Bytes the rows take, as DataStore::memoryUsed counts them.
    qint64 memoryUsed() const {
        qint64 bytes = qint64(m_rows.capacity() * sizeof(PackedRecord));
        for (const PackedRecord& r : m_rows)
            bytes += 16 + r.data.capacity() * 2;
        return bytes;
    }

    friend bool operator==(const PackedRecords& a, const QList<Record>& b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a.at(i) != b[i])
                return false;
        }
        return true;
    }

private:
    template <class Values> bool appendValues(const Values& values) {
        std::optional<PackedRecord> row = pack(values, int(values.size()));
        if (!row)
            return false;
        m_rows.push_back(std::move(*row));
        return true;
    }

    std::vector<PackedRecord> m_rows;
};

} // namespace engine
