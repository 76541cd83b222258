#pragma once

#include "engine/formats/Formats.h"

#include <QByteArray>
#include <QSaveFile>

namespace engine::formats::detail {

// Why a file could not be made at path, in the program's words (the folder missing, a
// folder in the way, no right to write there); the system's words only when none of these.
QString cannotCreateText(const QString& path, const QString& systemWords);

// A target written through a temporary file in the same folder and renamed over the target
// only on commit, so a failed export never leaves half a file.
class Output {
public:
    explicit Output(const QString& path);

    bool open();
    void write(QByteArrayView bytes);
    // Overwrites bytes already written at pos (for sizes and offsets known only at the end).
    bool patch(qint64 pos, QByteArrayView bytes);
    qint64 position() const { return m_written + m_buffer.size(); }
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

    WriteResult commit();
    WriteResult fail(const QString& error);
    WriteResult cancel() { return fail(QStringLiteral("用户取消")); }

private:
    bool put(QByteArrayView bytes);
    bool flush();
    QString writeError() const;

    QSaveFile m_file;
    QByteArray m_buffer;
    qint64 m_written = 0;
    QString m_error;
};

// Calls the progress callback now and then, not on every row, and tells whether to go on.
class Ticker {
public:
    Ticker(const Progress& progress, qint64 total, qint64 every = 512)
        : m_progress(progress), m_total(total), m_every(every) {}
    bool start() { return report(0); }
    bool step(qint64 done) {
        if (done != m_total && done - m_last < m_every)
            return true;
        return report(done);
    }

private:
    bool report(qint64 done) {
        m_last = done;
        return !m_progress || m_progress(done, m_total);
    }
    const Progress& m_progress;
    qint64 m_total;
    qint64 m_every;
    qint64 m_last = 0;
};

inline void appendLe16(QByteArray& out, quint32 v) {
    const char bytes[2] = {char(v & 0xFF), char((v >> 8) & 0xFF)};
    out.append(bytes, 2);
}

inline void appendLe32(QByteArray& out, quint32 v) {
    appendLe16(out, v & 0xFFFF);
    appendLe16(out, v >> 16);
}

inline quint32 le16(const char* p) {
    return quint32(uchar(p[0])) | quint32(uchar(p[1])) << 8;
}
inline quint32 le32(const char* p) {
    return le16(p) | le16(p + 2) << 16;
}

// Argument checks shared by the writers; an empty text when the arguments are usable.
QString checkWriteArguments(const QString& path, const QList<ColumnSpec>& columns,
                            const Rows& rows);

// The rows of a Rows source one after another, as views; a short row's missing cells are null.
class RowCursor {
public:
    explicit RowCursor(const Rows& rows) : m_rows(rows) {}
    void fetch(qint64 index0) {
        if (m_rows.views) {
            m_rows.views(index0, m_cells);
            return;
        }
        m_record = m_rows.at(index0);
        m_cells.resize(m_record.size());
        for (qsizetype c = 0; c < m_record.size(); ++c)
            m_cells[c] = m_record[c] ? CellView(*m_record[c]) : std::nullopt;
    }
    CellView cell(qsizetype column) const {
        return column < m_cells.size() ? m_cells[column] : std::nullopt;
    }

private:
    const Rows& m_rows;
    Record m_record;
    QList<CellView> m_cells;
};

} // namespace engine::formats::detail

namespace engine::formats::detail {

// Decodes the values of one record (GBK, or UTF-8) into out; returns the index of the first
// value that is not valid text, or -1. The values go through the converter joined by a unit
// separator, as setting up a converter costs far more than converting a short value.
qsizetype decodeValues(const QList<QByteArrayView>& values, bool utf8, QList<QString>& out);

} // namespace engine::formats::detail
