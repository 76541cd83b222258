/*
 * Chooses a file format from the file's name and turns import result codes into messages for the
 * user. Both import functions follow the same endings and differ only in whether the rows are
 * returned or go to a sink. Nothing here opens a file or looks at its content.
 */
#include "engine/formats/Formats.h"

namespace engine::formats {

// The count is fixed now but records are fetched later through a reference, so the list must not
// shrink in between.
Rows Rows::of(const QList<engine::Record>& list) {
    return {list.size(), [&list](qint64 i) { return list.at(i); }};
}

ExportType exportTypeForName(const QString& bareFileName) {
    // Names typed in capitals (CARDS.DBF) are as common as any.
    if (bareFileName.contains(u".dbf", Qt::CaseInsensitive))
        return ExportType::Dbase;
    if (bareFileName.contains(u".txt", Qt::CaseInsensitive))
        return ExportType::Text;
    if (bareFileName.contains(u".xls", Qt::CaseInsensitive))
        return ExportType::Excel;
    return ExportType::None;
}

ReadResult importFile(const QString& path, const QList<engine::ColumnSpec>& columns,
                      const engine::Progress& progress) {
    // Unlike the export test, this one wants the name to end so: "a.dbf.bak" exports as Dbase but
    // is refused here.
    if (path.endsWith(u".dbf", Qt::CaseInsensitive))
        return readDbase(path, columns, progress);
    if (path.endsWith(u".txt", Qt::CaseInsensitive))
        return readText(path, columns, progress);
    return {kNotText, {}, {}};
}

ReadResult streamImportFile(const QString& path, const QList<engine::ColumnSpec>& columns,
                            const RecordSink& sink, const engine::Progress& progress) {
    if (path.endsWith(u".dbf", Qt::CaseInsensitive))
        return streamDbase(path, columns, sink, progress);
    if (path.endsWith(u".txt", Qt::CaseInsensitive))
        return streamText(path, columns, sink, progress);
    return {kNotText, {}, {}};
}

QString importReason(int code) {
    switch (code) {
    case kTooManyRows:
        return QStringLiteral(" 行太多！");
    case kNoRows:
        return QStringLiteral(" 没有行！");
    case kEmptyFile:
    case kEmptyFile2:
        return QStringLiteral(" 空文件！");
    case kBadArgument:
        return QStringLiteral(" 非法参数！");
    case kInvalidInput:
        return QStringLiteral(" 无效输入！");
    case kCannotOpen:
        return QStringLiteral(" 不能打开文件！");
    case kCannotClose:
        return QStringLiteral(" 不能关闭文件！");
    case kNotText:
        return QStringLiteral(" 非TXT文件！");
    case kCancelled:
        return QStringLiteral(" 用户取消导入！");
    case kNotDbase:
        return QStringLiteral(" 不是标准的DBF3文件！");
    // Also reached by codes above 0, so callers should ask only after a failure.
    default:
        return QStringLiteral(" 请与管理员联系！");
    }
}

} // namespace engine::formats
