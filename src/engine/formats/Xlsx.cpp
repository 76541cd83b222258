#include "engine/formats/Formats.h"
#include "engine/formats/Headed.h"
#include "engine/formats/Output.h"
#include "platform/gbk.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace engine::formats {
using namespace detail;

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
        if ((u < 0x20 && u != u'\t' && u != u'\n') || u == 0xFFFE || u == 0xFFFF) {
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
    void operator()(lxw_workbook* workbook) const { workbook_close(workbook); }
};

} // namespace

WriteResult writeXlsx(const QString& path, const QList<ColumnSpec>& columns, const Rows& rows,
                      const Progress& progress) {
    if (QString error = checkWriteArguments(path, columns, rows); !error.isEmpty())
        return {false, error};
    if (rows.count + 1 > LXW_ROW_MAX || columns.size() > LXW_COL_MAX)
        return {false, QStringLiteral("行或列太多，一张工作表放不下")};

    // Written beside the target and renamed over it only when complete.
    QTemporaryFile temporary(QFileInfo(path).absolutePath() + u"/.fenghelu-XXXXXX.xlsx");
    if (!temporary.open())
        return {false, QStringLiteral("不能创建文件 %1：%2").arg(path, temporary.errorString())};
    const QByteArray temporaryName = QFile::encodeName(temporary.fileName());
    temporary.close();

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go to disk as they come
    const QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
    options.tmpdir = const_cast<char*>(tmpdir.constData());
    std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(
        workbook_new_opt(temporaryName.constData(), &options));
    if (!workbook)
        return {false, QStringLiteral("不能创建文件 %1").arg(path)};
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), "名片");
    lxw_format* text = workbook_add_format(workbook.get());
    format_set_num_format(text, "@");
    lxw_format* heading = workbook_add_format(workbook.get());
    format_set_num_format(heading, "@");
    format_set_bold(heading);

    QList<int> widest(columns.size(), 0);
    auto writeCell = [&](lxw_row_t row, qsizetype column, QStringView value, lxw_format* format) {
        widest[column] = std::max(widest[column], gbk::byteLength(value));
        return worksheet_write_string(sheet, row, lxw_col_t(column), cellText(value).constData(),
                                      format);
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
                                   .arg(QString::fromUtf8(lxw_strerror(error)))};
            }
        }
        if (!ticker.step(r + 1))
            return cancel();
    }
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const double width = std::clamp(widest[c] + 2.0, kMinColumnWidth, kMaxColumnWidth);
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), width, text);
    }
    worksheet_freeze_panes(sheet, 1, 0);

    const lxw_error closed = workbook_close(workbook.release());
    if (closed != LXW_NO_ERROR)
        return {false, QStringLiteral("写入文件 %1 出错：%2")
                           .arg(path, QString::fromUtf8(lxw_strerror(closed)))};
    if (std::rename(temporaryName.constData(), QFile::encodeName(path).constData()) != 0)
        return {false, QStringLiteral("不能保存文件 %1").arg(path)};
    return {true, {}};
}

namespace {

// Far above any card file's sheet, and a bound on what a small hostile zip can unpack to.
constexpr zip_uint64_t kMaxEntryBytes = zip_uint64_t(1) << 30;

class EntryDevice;

class Archive {
public:
    explicit Archive(QByteArrayView bytes) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (source) {
            m_zip = zip_open_from_source(source, ZIP_RDONLY, &error);
            if (!m_zip)
                zip_source_free(source);
        }
        zip_error_fini(&error);
    }
    ~Archive() {
        if (m_zip)
            zip_discard(m_zip);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool isOpen() const { return m_zip != nullptr; }

    // The entry's bytes; nullopt when it is not there or cannot be unpacked.
    std::optional<QByteArray> entry(const QString& name) const {
        const QByteArray key = name.toUtf8();
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(m_zip, key.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
            stat.size > kMaxEntryBytes)
            return std::nullopt;
        zip_file_t* file = zip_fopen(m_zip, key.constData(), 0);
        if (!file)
            return std::nullopt;
        QByteArray out(qsizetype(stat.size), Qt::Uninitialized);
        zip_int64_t done = 0;
        while (done < zip_int64_t(stat.size)) {
            const zip_int64_t n = zip_fread(file, out.data() + done, stat.size - done);
            if (n <= 0)
                break;
            done += n;
        }
        zip_fclose(file);
        if (done != zip_int64_t(stat.size))
            return std::nullopt;
        return out;
    }

    // The entry as a device that unpacks as it is read, so a large sheet is never held whole.
    std::unique_ptr<EntryDevice> open(const QString& name) const;

private:
    zip_t* m_zip = nullptr;
};

class EntryDevice : public QIODevice {
public:
    EntryDevice(zip_file_t* file, qint64 size) : m_file(file), m_size(size) {
        QIODevice::open(QIODevice::ReadOnly);
    }
    ~EntryDevice() override { zip_fclose(m_file); }
    bool isSequential() const override { return true; }
    qint64 size() const override { return m_size; }
    qint64 unpacked() const { return m_unpacked; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const zip_int64_t n = zip_fread(m_file, data, zip_uint64_t(maxSize));
        if (n > 0)
            m_unpacked += n;
        return n < 0 ? -1 : n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* m_file;
    qint64 m_size;
    qint64 m_unpacked = 0;
};

std::unique_ptr<EntryDevice> Archive::open(const QString& name) const {
    const QByteArray key = name.toUtf8();
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(m_zip, key.constData(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
        stat.size > kMaxEntryBytes)
        return nullptr;
    zip_file_t* file = zip_fopen(m_zip, key.constData(), 0);
    if (!file)
        return nullptr;
    return std::make_unique<EntryDevice>(file, qint64(stat.size));
}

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
QString elementText(QXmlStreamReader& xml) {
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
    return unescapeCellText(out);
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

ReadResult readXlsx(QByteArrayView bytes, const QList<ColumnSpec>& columns,
                    const Progress& progress) {
    if (columns.isEmpty())
        return failRead(kBadArgument);
    if (bytes.isEmpty())
        return failRead(kEmptyFile);
    Archive archive(bytes);
    if (!archive.isOpen())
        return failRead(kInvalidInput, QStringLiteral("不是 xlsx 工作簿（打不开 zip 包）"));
    const std::optional<QByteArray> workbookXml = archive.entry(QStringLiteral("xl/workbook.xml"));
    if (!workbookXml)
        return failRead(kInvalidInput, QStringLiteral("不是 xlsx 工作簿（没有 xl/workbook.xml）"));

    QString sheetId;
    {
        QXmlStreamReader xml(*workbookXml);
        while (!xml.atEnd() && sheetId.isEmpty()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"sheet")
                sheetId = attribute(xml, u"id");
        }
    }
    const QHash<QString, Relationship> rels =
        relationships(archive.entry(QStringLiteral("xl/_rels/workbook.xml.rels")).value_or(""));
    QString sheetPath = rels.contains(sheetId) ? resolve(QStringLiteral("xl"), rels[sheetId].target)
                                               : QStringLiteral("xl/worksheets/sheet1.xml");
    QString stringsPath = QStringLiteral("xl/sharedStrings.xml");
    for (const Relationship& r : rels) {
        if (r.type.endsWith(u"/sharedStrings"))
            stringsPath = resolve(QStringLiteral("xl"), r.target);
    }
    QStringList strings;
    if (const std::optional<QByteArray> s = archive.entry(stringsPath)) {
        std::optional<QStringList> parsed = sharedStrings(*s);
        if (!parsed)
            return failRead(kInvalidInput, QStringLiteral("共享字符串表不是有效的 XML"));
        strings = std::move(*parsed);
    }
    const std::unique_ptr<EntryDevice> sheetXml = archive.open(sheetPath);
    if (!sheetXml)
        return failRead(kInvalidInput, QStringLiteral("工作簿里没有工作表 %1").arg(sheetPath));

    Ticker ticker(progress, sheetXml->size(), 1 << 16);
    if (!ticker.start())
        return failRead(kCancelled);
    ReadResult result{0, {}, {}, {}};
    HeadedRows table(columns);
    QXmlStreamReader xml(sheetXml.get());
    QList<Cell> cells;
    qint64 rowNumber = 0;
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
        return table.row(cells, rowNumber, result);
    };
    bool inRow = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"row") {
            inRow = true;
            cells.clear();
            const QString r = attribute(xml, u"r");
            rowNumber = r.isEmpty() ? rowNumber + 1 : r.toLongLong();
        } else if (xml.isEndElement() && xml.name() == u"row") {
            inRow = false;
            if (!endRow())
                return result;
            if (!ticker.step(sheetXml->unpacked()))
                return failRead(kCancelled);
        } else if (inRow && xml.isStartElement() && xml.name() == u"c") {
            const QXmlStreamAttributes attributes = xml.attributes();
            const QString reference = attribute(attributes, u"r");
            const QString type = attribute(attributes, u"t");
            const int column = reference.isEmpty() ? int(cells.size()) : columnOf(reference);
            if (column < 0)
                return failRead(
                    kInvalidInput,
                    QStringLiteral("第 %1 行：单元格位置 %2 不对").arg(rowNumber).arg(reference));
            std::optional<QString> value;
            int depth = 1;
            while (depth > 0 && !xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    if (xml.name() == u"v") {
                        value = xml.readElementText();
                    } else if (xml.name() == u"is") {
                        value = elementText(xml);
                    } else {
                        ++depth;
                    }
                } else if (xml.isEndElement()) {
                    --depth;
                }
            }
            if (value && type == u"s") {
                bool ok = false;
                const int index = value->toInt(&ok);
                if (!ok || index < 0 || index >= strings.size())
                    return failRead(kInvalidInput, QStringLiteral("第 %1 行：共享字符串 %2 不存在")
                                                       .arg(rowNumber)
                                                       .arg(*value));
                value = strings[index];
            } else if (value && type == u"b") {
                value = *value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (value && type == u"str") {
                value = unescapeCellText(*value);
            }
            if (cells.size() <= column)
                cells.resize(column + 1);
            cells[column] = value;
        }
    }
    if (xml.hasError())
        return failRead(kInvalidInput, QStringLiteral("第 %1 行：工作表不是有效的 XML：%2")
                                           .arg(rowNumber)
                                           .arg(xml.errorString()));
    if (!ticker.step(sheetXml->size()))
        return failRead(kCancelled);
    if (!table.hasHeading())
        return failRead(kEmptyFile);
    if (result.rows.isEmpty())
        return failRead(kNoRows);
    result.code = int(result.rows.size());
    return result;
}

ReadResult readXlsx(const QString& path, const QList<ColumnSpec>& columns,
                    const Progress& progress) {
    ReadResult failure;
    const std::optional<QByteArray> bytes = readWholeFile(path, failure);
    if (!bytes)
        return failure;
    return readXlsx(QByteArrayView(*bytes), columns, progress);
}

} // namespace engine::formats
