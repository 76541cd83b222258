#include "engine/formats/Formats.h"
#include "engine/formats/Headed.h"
#include "engine/formats/Input.h"
#include "engine/formats/Output.h"
#include "engine/formats/SheetScanner.h"
#include "engine/formats/XlsxLibraries.h"
#include "engine/formats/XlsxZip.h"
#include "platform/gbk.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <xlsxwriter.h>
#include <zip.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace engine::formats {
using namespace detail;

// What reading a sheet's cells needs beside the sheet: the shared strings and which styles
// show dates.
struct SheetContext {
    QStringList strings;
    QList<bool> dates;
    bool from1904 = false;
};

namespace {

// Excel's column widths count characters of the default font; a hanzi takes about two.
constexpr double kMinColumnWidth = 6;
constexpr double kMaxColumnWidth = 60;

// The XML in a workbook cannot hold most control characters, and a reader turns CR LF into
// LF; ECMA-376 writes them as _xHHHH_, and a literal "_x" as _x005F_x.
QByteArray cellText(QStringView value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        const char16_t u = c.unicode();
        // A surrogate without its partner has no UTF-8: it goes escaped, as the controls do.
        const bool lone =
            (c.isHighSurrogate() && (i + 1 == value.size() || !value[i + 1].isLowSurrogate())) ||
            (c.isLowSurrogate() && (i == 0 || !value[i - 1].isHighSurrogate()));
        if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF || lone) {
            out +=
                u"_x" + QStringLiteral("%1").arg(int(u), 4, 16, QLatin1Char('0')).toUpper() + u'_';
        } else if (u == u'_' && i + 1 < value.size() && value[i + 1] == u'x') {
            out += u"_x005F_";
        } else {
            out += c;
        }
    }
    return out.toUtf8();
}

bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString unescapeCellText(const QString& text) {
    if (!text.contains(u"_x"))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'_' && i + 6 < text.size() && text[i + 1] == u'x' && isHex(text[i + 2]) &&
            isHex(text[i + 3]) && isHex(text[i + 4]) && isHex(text[i + 5]) && text[i + 6] == u'_') {
            out += QChar(char16_t(text.mid(i + 2, 4).toUShort(nullptr, 16)));
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct WorkbookCloser {
    const XlsxWriterFunctions* lib;
    void operator()(lxw_workbook* workbook) const { lib->workbook_close(workbook); }
};

QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1 << 20), 'f', 1) + QStringLiteral(" MB");
}

// Why bytes more cannot be written into the scratch folder and beside the target, or an
// empty text: the file-size limit of the process (ulimit -f) and the room left on both disks.
QString roomFor(qint64 bytes, const QString& scratch, const QString& target) {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        qint64(limit.rlim_cur) < bytes)
        return QStringLiteral("文件大小上限（ulimit -f）是 %1，工作表要 %2")
            .arg(megabytes(qint64(limit.rlim_cur)), megabytes(bytes));
    for (const QString& folder : {scratch, target}) {
        struct statvfs disk {};
        if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
            continue;
        const qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
        if (free < bytes)
            return QStringLiteral("%1 所在的磁盘只剩 %2，工作表要 %3")
                .arg(QDir::toNativeSeparators(folder), megabytes(free), megabytes(bytes));
    }
    return {};
}

// The unpacked size of the workbook's sheet, read from the zip's directory; -1 when missing.
qint64 sheetSize(const ZipFunctions& zip, const QByteArray& zipPath) {
    int code = 0;
    zip_t* archive = zip.zip_open(zipPath.constData(), ZIP_RDONLY, &code);
    if (!archive)
        return -1;
    zip_stat_t stat;
    zip.zip_stat_init(&stat);
    qint64 size = -1;
    if (zip.zip_stat(archive, "xl/worksheets/sheet1.xml", 0, &stat) == 0 &&
        (stat.valid & ZIP_STAT_SIZE))
        size = qint64(stat.size);
    zip.zip_discard(archive);
    return size;
}

// The process's umask, without changing it for a moment as umask() would (another thread
// may be creating files).
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:"))
                return mode_t(line.mid(6).trimmed().toUInt(nullptr, 8));
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

WriteResult writeXlsx(const QString& path, const QList<ColumnSpec>& columns, const Rows& rows,
                      const Progress& progress) {
    if (QString error = checkWriteArguments(path, columns, rows); !error.isEmpty())
        return {false, error};
    if (rows.count + 1 > LXW_ROW_MAX || columns.size() > LXW_COL_MAX)
        return {false, QStringLiteral("行或列太多，一张工作表放不下")};
    QString missing;
    const XlsxWriterFunctions* lxw = xlsxWriterFunctions(&missing);
    const ZipFunctions* zip = lxw ? zipFunctions(&missing) : nullptr;
    if (!lxw || !zip)
        return {false, missing + QStringLiteral("，没有导出")};

    // Written beside the target and renamed over it only when complete.
    QTemporaryFile temporary(QFileInfo(path).absolutePath() + u"/.fenghelu-XXXXXX.xlsx");
    if (!temporary.open())
        return {false, detail::cannotCreateText(path, temporary.errorString())};
    const QByteArray temporaryName = QFile::encodeName(temporary.fileName());
    temporary.close();

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they come
    const QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(
        lxw->workbook_new_opt(temporaryName.constData(), &options), WorkbookCloser{lxw});
    if (!workbook)
        return {false, QStringLiteral("不能创建文件 %1").arg(path)};
    lxw_worksheet* sheet = lxw->workbook_add_worksheet(workbook.get(), "名片");
    lxw_format* text = lxw->workbook_add_format(workbook.get());
    lxw->format_set_num_format(text, "@");
    lxw_format* heading = lxw->workbook_add_format(workbook.get());
    lxw->format_set_num_format(heading, "@");
    lxw->format_set_bold(heading);

    QList<int> widest(columns.size(), 0);
    auto writeCell = [&](lxw_row_t row, qsizetype column, QStringView value, lxw_format* format) {
        widest[column] = std::max(widest[column], gbk::byteLength(value));
        return lxw->worksheet_write_string(sheet, row, lxw_col_t(column),
                                           cellText(value).constData(), format);
    };
    for (qsizetype c = 0; c < columns.size(); ++c)
        writeCell(0, c, columns[c].title, heading);

    Ticker ticker(progress, rows.count);
    auto cancel = [&] {
        workbook.reset();
        return WriteResult{false, QStringLiteral("用户取消")};
    };
    if (!ticker.start())
        return cancel();
    RowCursor cursor(rows);
    for (qint64 r = 0; r < rows.count; ++r) {
        cursor.fetch(r);
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const CellView cell = cursor.cell(c);
            if (!cell || cell->isEmpty())
                continue;
            if (lxw_error error = writeCell(lxw_row_t(r + 1), c, *cell, text)) {
                workbook.reset();
                return {false, QStringLiteral("第 %1 行写入出错：%2")
                                   .arg(r + 1)
                                   .arg(QString::fromUtf8(lxw->lxw_strerror(error)))};
            }
        }
        if (!ticker.step(r + 1))
            return cancel();
    }
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const double width = std::clamp(widest[c] + 2.0, kMinColumnWidth, kMaxColumnWidth);
        lxw->worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), width, text);
    }
    lxw->worksheet_freeze_panes(sheet, 1, 0);

    // In constant-memory mode the rows go to a scratch file whose writes libxlsxwriter does not
    // check; a full disk or a file-size limit would leave a cut sheet in a file that looks
    // whole. Every row but the last is there now: its errors are checked, and the room for what
    // the close writes (a copy of the rows, then the zip) before it starts.
    FILE* rowsFile = sheet->optimize_tmpfile;
    const QString scratchDir = QDir::toNativeSeparators(QDir::tempPath());
    if (rowsFile && (std::fflush(rowsFile) != 0 || std::ferror(rowsFile))) {
        const int error = errno;
        workbook.reset();
        return {false, QStringLiteral("临时文件写入出错（%1：%2），没有导出，原来的文件没有改动")
                           .arg(scratchDir, QString::fromLocal8Bit(std::strerror(error)))};
    }
    const qint64 rowBytes = rowsFile ? qint64(::ftello(rowsFile)) : 0;
    // The close writes the rows once more beside them, then the zip (a fraction of that).
    const qint64 needed = rowBytes + (qint64(1) << 20);
    if (const QString why = roomFor(needed, QDir::tempPath(), QFileInfo(path).absolutePath());
        !why.isEmpty()) {
        workbook.reset();
        return {false, why + QStringLiteral("，没有导出，原来的文件没有改动")};
    }

    const lxw_error closed = lxw->workbook_close(workbook.release());
    if (closed != LXW_NO_ERROR)
        return {false, QStringLiteral("写入文件 %1 出错：%2")
                           .arg(path, QString::fromUtf8(lxw->lxw_strerror(closed)))};
    // The sheet in the zip holds at least every row written: a copy cut short holds less.
    if (const qint64 sheetBytes = sheetSize(*zip, temporaryName); sheetBytes < rowBytes)
        return {false, QStringLiteral("工作表没有写全（临时文件夹 %1 写不下？），没有导出，"
                                      "原来的文件没有改动")
                           .arg(scratchDir)};
    // Readable as the user's other new files are, not by the owner alone as a scratch file.
    ::chmod(temporaryName.constData(), 0666 & ~currentUmask());
    if (std::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0)
        return {false, QStringLiteral("不能保存文件 %1").arg(path)};
    return {true, {}};
}

namespace {

QString attribute(const QXmlStreamAttributes& attributes, QStringView name) {
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.name() == name)
            return a.value().toString();
    }
    return {};
}

// attributes() makes a copy each time: one per element.
QString attribute(const QXmlStreamReader& xml, QStringView name) {
    return attribute(xml.attributes(), name);
}

// The part a relationship points at, from the folder of the part that holds it.
QString resolve(const QString& base, const QString& target) {
    if (target.startsWith(u'/'))
        return target.mid(1);
    return QDir::cleanPath(base + u'/' + target);
}

struct Relationship {
    QString type;
    QString target;
};

QHash<QString, Relationship> relationships(const QByteArray& xmlBytes) {
    QHash<QString, Relationship> out;
    QXmlStreamReader xml(xmlBytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"Relationship")
            out.insert(attribute(xml, u"Id"), {attribute(xml, u"Type"), attribute(xml, u"Target")});
    }
    return out;
}

// Text of the <t> elements inside the current element, phonetic runs left out.
QString elementText(QXmlStreamReader& xml, bool unescape = true) {
    QString out;
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t" && phonetic == 0) {
                out += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
            if (xml.name() == u"rPh")
                --phonetic;
        }
    }
    return unescape ? unescapeCellText(out) : out;
}

std::optional<QStringList> sharedStrings(const QByteArray& bytes) {
    QStringList out;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"si")
            out.append(elementText(xml));
    }
    if (xml.hasError())
        return std::nullopt;
    return out;
}

// Whether a number format shows a date: it has a year or a day in it, outside quoted text,
// escaped characters and [colour] or [locale] sections ("[h]:mm" is a time, not a date).
bool isDateFormatCode(QStringView code) {
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"') {
            i = code.indexOf(u'"', i + 1);
            if (i < 0)
                return false;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            i = code.indexOf(u']', i + 1);
            if (i < 0)
                return false;
        } else if (c == u'y' || c == u'Y' || c == u'd' || c == u'D' || c == u'年' || c == u'日') {
            return true;
        }
    }
    return false;
}

// The number formats built into every workbook that show dates (ECMA-376 18.8.30, with the
// East Asian ones).
bool isBuiltInDateFormat(int id) {
    return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || id == 36 ||
           (id >= 50 && id <= 58);
}

// For each cell style (a cell's s), whether it shows its number as a date. A workbook holds
// at most 64,000 styles; what lies beyond is not a real one's.
QList<bool> dateStyles(const QByteArray& bytes) {
    QHash<int, bool> custom;
    QList<bool> out;
    QXmlStreamReader xml(bytes);
    bool inCellStyles = false;
    while (!xml.atEnd() && out.size() < 65536) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"numFmt") {
                custom.insert(attribute(xml, u"numFmtId").toInt(),
                              isDateFormatCode(attribute(xml, u"formatCode")));
            } else if (xml.name() == u"cellXfs") {
                inCellStyles = true;
            } else if (inCellStyles && xml.name() == u"xf") {
                const int id = attribute(xml, u"numFmtId").toInt();
                out.append(custom.contains(id) ? custom.value(id) : isBuiltInDateFormat(id));
            }
        } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
            inCellStyles = false;
        }
    }
    return out;
}

// A date cell as a person and the birthday reader read it: Excel keeps the days since
// 1899-12-30 (since 1904-01-01 in a workbook from an old Mac), counting a 29 February 1900
// that never was, and only the cell's style says it is a date.
std::optional<QString> dateOfSerial(const QString& number, bool from1904) {
    bool ok = false;
    const double days = number.toDouble(&ok);
    if (!ok || days < 1 || days >= 2958466) // up to 9999-12-31
        return std::nullopt;
    const qint64 whole = qint64(days);
    QDate date;
    if (from1904)
        date = QDate(1904, 1, 1).addDays(whole);
    else
        date = QDate(1899, 12, whole < 61 ? 31 : 30).addDays(whole);
    return date.toString(Qt::ISODate);
}

// Column number (0-based) of a cell reference such as "AB12"; -1 when there is none.
int columnOf(QStringView reference) {
    int column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference[i].isLetter(); ++i) {
        column = column * 26 + (reference[i].toUpper().unicode() - u'A' + 1);
        if (column > LXW_COL_MAX)
            return -1;
    }
    return i == 0 ? -1 : column - 1;
}

} // namespace

namespace {

// The events of SheetScanner from a general XML reader, for sheets in other encodings.
class XmlSheetEvents {
public:
    explicit XmlSheetEvents(QIODevice* device) : m_xml(device) {}
    using Event = SheetScanner::Event;

    Event next() {
        while (!m_xml.atEnd()) {
            m_xml.readNext();
            if (m_xml.isStartElement() && m_xml.name() == u"row") {
                m_inRow = true;
                m_reference = attribute(m_xml, u"r").toUtf8();
                return Event::RowStart;
            }
            if (m_xml.isEndElement() && m_xml.name() == u"row") {
                m_inRow = false;
                return Event::RowEnd;
            }
            if (m_inRow && m_xml.isStartElement() && m_xml.name() == u"c") {
                const QXmlStreamAttributes attributes = m_xml.attributes();
                m_reference = attribute(attributes, u"r").toUtf8();
                m_type = attribute(attributes, u"t").toUtf8();
                m_style = attribute(attributes, u"s").toUtf8();
                m_value.reset();
                m_fromIs = false;
                int depth = 1;
                while (depth > 0 && !m_xml.atEnd()) {
                    m_xml.readNext();
                    if (m_xml.isStartElement()) {
                        if (m_xml.name() == u"v") {
                            m_value = m_xml.readElementText();
                            m_fromIs = false;
                        } else if (m_xml.name() == u"is") {
                            m_value = elementText(m_xml, false);
                            m_fromIs = true;
                        } else {
                            ++depth;
                        }
                    } else if (m_xml.isEndElement()) {
                        --depth;
                    }
                }
                return Event::Cell;
            }
        }
        return m_xml.hasError() ? Event::Error : Event::End;
    }
    QByteArray reference() const { return m_reference; }
    QByteArray type() const { return m_type; }
    QByteArray style() const { return m_style; }
    const std::optional<QString>& value() const { return m_value; }
    bool inlineString() const { return m_fromIs; }
    QString error() const { return m_xml.errorString(); }

private:
    QXmlStreamReader m_xml;
    bool m_inRow = false;
    QByteArray m_reference, m_type, m_style;
    std::optional<QString> m_value;
    bool m_fromIs = false;
};

// The workbook's first sheet opened, with what reading its cells needs; the failure when it
// cannot be.
std::optional<ReadResult> openSheet(const ZipArchive& archive, SheetContext& sheet,
                                    std::unique_ptr<ZipPart>& sheetXml) {
    if (!archive.libraryError().isEmpty())
        return failRead(kCannotOpen, archive.libraryError());
    if (!archive.isOpen())
        return failRead(kInvalidInput, QStringLiteral("不是 xlsx 工作簿（打不开 zip 包）"));
    QString why;
    const QString workbookPath = QStringLiteral("xl/workbook.xml");
    if (!archive.contains(workbookPath))
        return failRead(kInvalidInput, QStringLiteral("不是 xlsx 工作簿（没有 xl/workbook.xml）"));
    const std::optional<QByteArray> workbookXml = archive.read(workbookPath, &why);
    if (!workbookXml)
        return failRead(kInvalidInput, QStringLiteral("读不了工作簿：%1").arg(why));

    QString sheetId;
    bool& from1904 = sheet.from1904;
    {
        QXmlStreamReader xml(*workbookXml);
        while (!xml.atEnd() && sheetId.isEmpty()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"sheet")
                sheetId = attribute(xml, u"id");
            else if (xml.isStartElement() && xml.name() == u"workbookPr") {
                const QString value = attribute(xml, u"date1904");
                from1904 = value == u"1" || value == u"true";
            }
        }
    }
    QHash<QString, Relationship> rels;
    const QString relsPath = QStringLiteral("xl/_rels/workbook.xml.rels");
    if (archive.contains(relsPath)) {
        const std::optional<QByteArray> relsXml = archive.read(relsPath, &why);
        if (!relsXml)
            return failRead(kInvalidInput, QStringLiteral("读不了工作簿：%1").arg(why));
        rels = relationships(*relsXml);
    }
    QString sheetPath = rels.contains(sheetId) ? resolve(QStringLiteral("xl"), rels[sheetId].target)
                                               : QStringLiteral("xl/worksheets/sheet1.xml");
    QString stringsPath = QStringLiteral("xl/sharedStrings.xml");
    QString stylesPath = QStringLiteral("xl/styles.xml");
    for (const Relationship& r : rels) {
        if (r.type.endsWith(u"/sharedStrings"))
            stringsPath = resolve(QStringLiteral("xl"), r.target);
        else if (r.type.endsWith(u"/styles"))
            stylesPath = resolve(QStringLiteral("xl"), r.target);
    }
    // Styles only tell which numbers are dates: a workbook whose styles cannot be read still
    // gives its cards, its dates as numbers.
    if (archive.contains(stylesPath)) {
        if (const std::optional<QByteArray> s = archive.read(stylesPath, &why))
            sheet.dates = dateStyles(*s);
    }
    if (archive.contains(stringsPath)) {
        const std::optional<QByteArray> s = archive.read(stringsPath, &why);
        if (!s)
            return failRead(kInvalidInput, QStringLiteral("读不了共享字符串表：%1").arg(why));
        std::optional<QStringList> parsed = sharedStrings(*s);
        if (!parsed)
            return failRead(kInvalidInput, QStringLiteral("共享字符串表不是有效的 XML"));
        sheet.strings = std::move(*parsed);
    }
    if (!archive.contains(sheetPath))
        return failRead(kInvalidInput, QStringLiteral("工作簿里没有工作表 %1").arg(sheetPath));
    sheetXml = archive.open(sheetPath, &why);
    if (!sheetXml)
        return failRead(kInvalidInput, QStringLiteral("读不了工作表：%1").arg(why));
    return std::nullopt;
}

// One cell of a row into cells (where its reference or the one after the last puts it); the
// failure when it cannot be read.
template <typename Events>
std::optional<ReadResult> takeCell(const Events& events, const SheetContext& sheet,
                                   qint64 rowNumber, int& nextColumn, QList<Cell>& cells) {
    const QString reference = QString::fromUtf8(events.reference());
    const QByteArray type = events.type();
    const int column = reference.isEmpty() ? nextColumn : columnOf(reference);
    if (column < 0)
        return failRead(
            kInvalidInput,
            QStringLiteral("第 %1 行：单元格位置 %2 不对").arg(rowNumber).arg(reference));
    nextColumn = column + 1;
    std::optional<QString> value = events.value();
    if (value && events.inlineString())
        value = unescapeCellText(*value);
    if (value && type == "s") {
        bool ok = false;
        const int index = value->toInt(&ok);
        if (!ok || index < 0 || index >= sheet.strings.size())
            return failRead(
                kInvalidInput,
                QStringLiteral("第 %1 行：共享字符串 %2 不存在").arg(rowNumber).arg(*value));
        value = sheet.strings[index];
    } else if (value && type == "b") {
        value = *value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    } else if (value && type == "str") {
        value = unescapeCellText(*value);
    } else if (value && (type.isEmpty() || type == "n") && !sheet.dates.isEmpty()) {
        bool ok = false;
        const int style = events.style().toInt(&ok);
        if (ok && style >= 0 && style < sheet.dates.size() && sheet.dates[style]) {
            if (std::optional<QString> date = dateOfSerial(*value, sheet.from1904))
                value = std::move(date);
        }
    }
    // An empty cell far to the right (a formatted XFD) makes no room for the cells
    // between: a row is as wide as its last value.
    if (!value || value->isEmpty())
        return std::nullopt;
    if (cells.size() <= column)
        cells.resize(column + 1);
    cells[column] = value;
    return std::nullopt;
}

// A row's cells as the texts of a table, or Empty when none holds a value.
void rowTexts(const QList<Cell>& cells, SheetRow& row) {
    bool any = false;
    for (const Cell& c : cells)
        any = any || (c && !c->isEmpty());
    if (!any) {
        row.is = SheetRow::Is::Empty;
        return;
    }
    row.texts.clear();
    row.texts.reserve(cells.size());
    for (const Cell& c : cells) {
        QString text = c.value_or(QString());
        // Line breaks inside a value are LF, as the CSV reader gives them.
        if (text.contains(u'\r'))
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        row.texts << text;
    }
    row.is = SheetRow::Is::Texts;
}

// The first sheet of the workbook, row by row: each card to the sink, or into the result.
ReadResult readWorkbook(const ZipArchive& archive, const QList<ColumnSpec>& columns,
                        const RecordSink* sink, const Progress& progress) {
    SheetContext sheet;
    std::unique_ptr<ZipPart> sheetXml;
    if (std::optional<ReadResult> failed = openSheet(archive, sheet, sheetXml))
        return *failed;
    Ticker ticker(progress, std::max<qint64>(sheetXml->size(), 0), 1 << 16);
    if (!ticker.start())
        return failRead(kCancelled);
    ReadResult result{0, {}, {}, {}};
    HeadedRows table(columns);
    QList<Cell> cells;
    qint64 rowNumber = 0;
    qint64 handed = 0; // cards given to the sink
    auto endRow = [&]() -> bool {
        bool any = false;
        for (const Cell& c : std::as_const(cells))
            any = any || (c && !c->isEmpty());
        if (!any)
            return true; // empty rows carry no card
        if (!table.hasHeading()) {
            QList<QString> texts;
            for (const Cell& c : std::as_const(cells))
                texts.append(c.value_or(QString()));
            return table.heading(texts, rowNumber, result);
        }
        if (!sink)
            return table.row(cells, rowNumber, result);
        if (handed == kMaxImportRows) {
            result = failRead(kTooManyRows);
            return false;
        }
        if (!table.row(cells, rowNumber, result))
            return false;
        const Record card = result.rows.first();
        result.rows.clear();
        ++handed;
        if (!(*sink)(card)) {
            result = failRead(kCancelled);
            return false;
        }
        return true;
    };
    // The reason a sheet that stops short was refused: the zip layer's, when it was that.
    auto sheetFailure = [&](const QString& otherwise) {
        return failRead(
            kInvalidInput,
            sheetXml->refusal().isEmpty()
                ? otherwise
                : QStringLiteral("第 %1 行：%2").arg(rowNumber).arg(sheetXml->refusal()));
    };
    int nextColumn = 0; // of a cell that gives no reference
    auto readRows = [&](auto& events) -> std::optional<ReadResult> {
        using Event = SheetScanner::Event;
        bool inRow = false;
        for (;;) {
            const Event event = events.next();
            if (event == Event::End)
                return std::nullopt;
            if (event == Event::Error)
                return sheetFailure(QStringLiteral("第 %1 行：工作表不是有效的 XML：%2")
                                        .arg(rowNumber)
                                        .arg(events.error()));
            if (event == Event::RowStart) {
                inRow = true;
                cells.clear();
                nextColumn = 0;
                const QByteArray r = events.reference();
                rowNumber = r.isEmpty() ? rowNumber + 1 : r.toLongLong();
                continue;
            }
            if (event == Event::RowEnd) {
                inRow = false;
                if (!endRow())
                    return result;
                if (!ticker.step(sheetXml->unpacked()))
                    return failRead(kCancelled);
                continue;
            }
            if (!inRow)
                continue;
            if (std::optional<ReadResult> failed =
                    takeCell(events, sheet, rowNumber, nextColumn, cells))
                return failed;
        }
    };
    // Every producer writes its sheets in UTF-8, which the scanner reads several times faster
    // than a general XML reader; anything else goes to the general one.
    const std::optional<ReadResult> stopped = [&] {
        if (SheetScanner::reads(sheetXml->peek(1024))) {
            SheetScanner scanner(sheetXml.get());
            return readRows(scanner);
        }
        XmlSheetEvents events(sheetXml.get());
        return readRows(events);
    }();
    if (stopped)
        return *stopped;
    if (!sheetXml->refusal().isEmpty())
        return sheetFailure({});
    if (!ticker.step(std::max<qint64>(sheetXml->size(), 0)))
        return failRead(kCancelled);
    if (!table.hasHeading())
        return failRead(kEmptyFile);
    const qint64 rows = sink ? handed : result.rows.size();
    if (rows == 0)
        return failRead(kNoRows);
    result.code = int(rows);
    return result;
}

// The workbook of a file, read where it lies (never whole into memory); the failure when it
// cannot be opened.
std::optional<ReadResult> openWorkbookFile(const QString& path,
                                           std::unique_ptr<ZipArchive>& archive) {
    QFile file;
    QString why;
    if (!openRegularFile(file, path, &why))
        return failRead(kCannotOpen, why);
    if (file.size() == 0)
        return failRead(kEmptyFile);
    // The zip is read where it lies, never whole into memory.
    const int fd = ::dup(file.handle());
    if (fd < 0)
        return failRead(kCannotOpen, QString::fromLocal8Bit(std::strerror(errno)));
    file.close();
    archive = std::make_unique<ZipArchive>(fd);
    return std::nullopt;
}

ReadResult readWorkbookFile(const QString& path, const QList<ColumnSpec>& columns,
                            const RecordSink* sink, const Progress& progress) {
    if (columns.isEmpty() || path.isEmpty())
        return failRead(kBadArgument);
    std::unique_ptr<ZipArchive> archive;
    if (std::optional<ReadResult> failed = openWorkbookFile(path, archive))
        return *failed;
    return readWorkbook(*archive, columns, sink, progress);
}

// The cells of a row cut from a sheet, into row; xmlFault tells a fault of the XML from one of
// a cell's value.
void readCutRow(const SheetContext& sheet, SheetRow& row, bool* xmlFault = nullptr) {
    using Event = SheetScanner::Event;
    SheetScanner events(std::move(row.xml), row.depth);
    row.xml = {};
    QList<Cell> cells;
    int nextColumn = 0;
    for (;;) {
        const Event event = events.next();
        if (event == Event::RowEnd)
            break;
        if (event == Event::End || event == Event::Error) {
            row.is = SheetRow::Is::Fault;
            row.fault =
                QStringLiteral("第 %1 行：工作表不是有效的 XML：%2")
                    .arg(row.line)
                    .arg(events.error().isEmpty() ? QStringLiteral("文件不完整") : events.error());
            if (xmlFault)
                *xmlFault = true;
            return;
        }
        if (event == Event::RowStart) {
            // A row inside a row starts anew, as the whole sheet's reader takes it.
            cells.clear();
            nextColumn = 0;
            const QByteArray r = events.reference();
            row.line = r.isEmpty() ? row.line + 1 : r.toLongLong();
            continue;
        }
        if (std::optional<ReadResult> failed =
                takeCell(events, sheet, row.line, nextColumn, cells)) {
            row.is = SheetRow::Is::Fault;
            row.fault = failed->detail;
            if (xmlFault)
                *xmlFault = false;
            return;
        }
    }
    rowTexts(cells, row);
}

} // namespace

ReadResult readXlsx(QByteArrayView bytes, const QList<ColumnSpec>& columns,
                    const Progress& progress) {
    if (columns.isEmpty())
        return failRead(kBadArgument);
    if (bytes.isEmpty())
        return failRead(kEmptyFile);
    const ZipArchive archive(bytes);
    return readWorkbook(archive, columns, nullptr, progress);
}

ReadResult readXlsx(const QString& path, const QList<ColumnSpec>& columns,
                    const Progress& progress) {
    return readWorkbookFile(path, columns, nullptr, progress);
}

ReadResult streamXlsx(const QString& path, const QList<ColumnSpec>& columns, const RecordSink& sink,
                      const Progress& progress) {
    return readWorkbookFile(path, columns, &sink, progress);
}

void SheetRows::read(SheetRow& row) const {
    if (row.is == SheetRow::Is::Unread)
        readCutRow(*m_sheet, row);
}

CsvTable readXlsxRows(const QString& path, const SheetRowSink& take, const Progress& progress) {
    auto fail = [](const ReadResult& r) {
        CsvTable table;
        table.code = r.code;
        table.detail = r.detail;
        table.encoding = QStringLiteral("UTF-8");
        return table;
    };
    if (path.isEmpty())
        return fail(failRead(kBadArgument));
    std::unique_ptr<ZipArchive> archive;
    if (std::optional<ReadResult> failed = openWorkbookFile(path, archive))
        return fail(*failed);
    auto sheet = std::make_shared<SheetContext>();
    std::unique_ptr<ZipPart> sheetXml;
    if (std::optional<ReadResult> failed = openSheet(*archive, *sheet, sheetXml))
        return fail(*failed);
    const auto rows = std::make_shared<const SheetRows>(sheet);

    Ticker ticker(progress, std::max<qint64>(sheetXml->size(), 0), 1 << 16);
    if (!ticker.start())
        return fail(failRead(kCancelled));
    qint64 rowNumber = 0;
    // The reason a sheet that stops short was refused: the zip layer's, when it was that.
    auto sheetFailure = [&](const QString& otherwise) {
        return fail(
            failRead(kInvalidInput,
                     sheetXml->refusal().isEmpty()
                         ? otherwise
                         : QStringLiteral("第 %1 行：%2").arg(rowNumber).arg(sheetXml->refusal())));
    };
    auto invalid = [&](const QString& why) {
        return sheetFailure(
            QStringLiteral("第 %1 行：工作表不是有效的 XML：%2").arg(rowNumber).arg(why));
    };
    using Event = SheetScanner::Event;
    SheetRow row;
    auto startRow = [&](const QByteArray& r) {
        rowNumber = r.isEmpty() ? rowNumber + 1 : r.toLongLong();
        row = SheetRow{};
        row.line = rowNumber;
    };
    auto endRow = [&]() -> std::optional<CsvTable> {
        if (!take(row, rows))
            return fail(failRead(kCancelled));
        if (!ticker.step(sheetXml->unpacked()))
            return fail(failRead(kCancelled));
        return std::nullopt;
    };
    if (SheetScanner::reads(sheetXml->peek(1024))) {
        // Only the rows are cut here; their cells are read wherever rows->read runs.
        SheetScanner scanner(sheetXml.get(), true);
        bool inRow = false;
        for (;;) {
            const Event event = scanner.next();
            if (event == Event::End)
                break;
            if (event == Event::Error) {
                if (scanner.rowTooLong())
                    return fail(failRead(
                        kInvalidInput,
                        QStringLiteral("第 %1 行：%2").arg(rowNumber).arg(scanner.error())));
                if (!scanner.inCutRow())
                    return invalid(scanner.error());
                // A sheet that ends inside a row: a fault in what there is of the row comes
                // first, as it does when the cells are read as they come.
                row.xml = scanner.takeRowXml();
                bool xmlFault = false;
                readCutRow(*sheet, row, &xmlFault);
                if (row.is == SheetRow::Is::Fault && !xmlFault)
                    return fail(failRead(kInvalidInput, row.fault));
                return invalid(scanner.error());
            }
            if (event == Event::RowStart) {
                inRow = true;
                startRow(scanner.reference());
                row.depth = scanner.depth();
                continue;
            }
            if (event == Event::RowEnd && inRow) {
                inRow = false;
                row.xml = scanner.takeRowXml();
                if (row.xml.isEmpty()) // <row/>
                    row.is = SheetRow::Is::Empty;
                if (std::optional<CsvTable> stopped = endRow())
                    return *stopped;
            }
        }
    } else {
        // Sheets in other encodings are read whole here, by the general reader.
        XmlSheetEvents events(sheetXml.get());
        bool inRow = false;
        QList<Cell> cells;
        int nextColumn = 0;
        for (;;) {
            const Event event = events.next();
            if (event == Event::End)
                break;
            if (event == Event::Error)
                return invalid(events.error());
            if (event == Event::RowStart) {
                inRow = true;
                cells.clear();
                nextColumn = 0;
                startRow(events.reference());
                continue;
            }
            if (event == Event::RowEnd) {
                inRow = false;
                rowTexts(cells, row);
                if (std::optional<CsvTable> stopped = endRow())
                    return *stopped;
                continue;
            }
            if (!inRow)
                continue;
            if (std::optional<ReadResult> failed =
                    takeCell(events, *sheet, rowNumber, nextColumn, cells))
                return fail(*failed);
        }
    }
    if (!sheetXml->refusal().isEmpty())
        return sheetFailure({});
    if (!ticker.step(std::max<qint64>(sheetXml->size(), 0)))
        return fail(failRead(kCancelled));
    CsvTable table = fail(failRead(1));
    return table;
}

SheetRowsTaken::Taken SheetRowsTaken::take(const SheetRow& row) {
    switch (row.is) {
    case SheetRow::Is::Unread:
    case SheetRow::Is::Empty:
        return Taken::Skipped; // empty rows carry no card
    case SheetRow::Is::Fault:
        m_stopped = CsvTable{kInvalidInput, row.fault, QStringLiteral("UTF-8")};
        return Taken::Stop;
    case SheetRow::Is::Texts:
        break;
    }
    if (m_handed == kMaxImportRows + 1) { // the heading and as many cards as are taken
        m_stopped = CsvTable{kTooManyRows, {}, QStringLiteral("UTF-8")};
        return Taken::Stop;
    }
    ++m_handed;
    return Taken::Texts;
}

CsvTable SheetRowsTaken::finish(const CsvTable& read) const {
    // A row taken comes before whatever stopped the reading further on.
    if (m_stopped)
        return *m_stopped;
    CsvTable table = read;
    if (read.code > 0)
        table.code = m_handed == 0 ? int(kEmptyFile) : int(m_handed);
    return table;
}

CsvTable readXlsxRecords(const QString& path, const CsvRecordSink& take, const Progress& progress) {
    SheetRowsTaken taken;
    const CsvTable read = readXlsxRows(
        path,
        [&](SheetRow& row, const std::shared_ptr<const SheetRows>& rows) {
            rows->read(row);
            switch (taken.take(row)) {
            case SheetRowsTaken::Taken::Stop:
                return false;
            case SheetRowsTaken::Taken::Skipped:
                return true;
            case SheetRowsTaken::Taken::Texts:
                break;
            }
            return take(row.texts, row.line);
        },
        progress);
    return taken.finish(read);
}

} // namespace engine::formats
