#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <optional>
#include <utility>

// The rows of a worksheet's XML read straight from its bytes: only what a sheet's data needs
// (rows, cells, their values, inline and rich strings), in UTF-8, with the XML's own rules of
// nesting, quoting and character references kept; anything else of a document (a document
// type, an entity of its own) is refused. Several times faster than a general XML reader on a
// sheet of a million rows.
namespace engine::formats::detail {

class SheetScanner {
public:
    // With cutRows, a row's start is followed at once by its end, and rowXml() holds what lay
    // between: the cells are read later, on another thread, by a scanner made of those bytes.
    explicit SheetScanner(QIODevice* device, bool cutRows = false)
        : m_device(device), m_cutRows(cutRows) {}
    // A scanner of what lies inside a row cut as above, up to and including its end tag, at
    // the depth the row had in its sheet (so that the nesting limit counts the same).
    SheetScanner(QByteArray rowXml, qsizetype depth);

    enum class Event { RowStart, RowEnd, Cell, End, Error };
    // The next row start, row end or cell; End after the document, Error with error() set.
    Event next();

    // Of the current row start: its r attribute; of the current cell: r, t, s (its style) and
    // its value (the text of <v>, or of the <t> runs of <is> outside phonetic runs), nullopt
    // when it has none.
    QByteArray reference() const { return m_reference; }
    QByteArray type() const { return m_type; }
    QByteArray style() const { return m_style; }
    const std::optional<QString>& value() const { return m_value; }
    // Whether the value is an inline string (whose _xHHHH_ escapes are still in it).
    bool inlineString() const { return m_fromIs; }
    QString error() const { return m_error; }
    // Of a row cut: what lay inside it, its end tag included; after an Error in a row cut short,
    // what there was of it.
    QByteArray takeRowXml() { return std::exchange(m_rowXml, {}); }
    // Whether the last Error came inside a row being cut, and whether it was the row's length.
    bool inCutRow() const { return m_inCutRow; }
    bool rowTooLong() const { return m_rowTooLong; }
    // The depth of the row being cut, its own element counted.
    qsizetype depth() const { return m_open.size(); }
    static constexpr qsizetype kMaxRowBytes = qsizetype(16) << 20;

    // Whether the bytes look like a sheet this scanner reads (UTF-8, as every producer writes
    // them); the caller reads others with a general reader.
    static bool reads(QByteArrayView start);

private:
    struct Tag {
        QByteArray name; // local name, without a namespace prefix
        bool end = false;
        bool empty = false; // <x/>
        QByteArray r, t, s;
    };
    bool fill();
    bool nextTag(Tag& tag, QByteArray* text);
    bool parseTag(QByteArrayView raw, Tag& tag);
    bool appendText(QByteArrayView raw, QByteArray& out);
    bool push(const Tag& tag);
    bool pop(const Tag& tag);
    Event fail(const QString& why);
    bool readCell(const Tag& start);
    bool cutRow();

    QIODevice* m_device;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_eof = false;
    QList<QByteArray> m_open; // names of the elements open now
    bool m_done = false;      // the root element has ended
    bool m_pendingRowEnd = false;
    bool m_cutRows = false;
    bool m_pendingCut = false;
    bool m_inCutRow = false;
    bool m_rowTooLong = false;
    QByteArray m_rowXml;

    QByteArray m_reference, m_type, m_style;
    std::optional<QString> m_value;
    bool m_fromIs = false;
    QString m_error;
};

} // namespace engine::formats::detail
