#pragma once

#include "engine/Record.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>

// Shared by the format tests: a small card fixture and a way to run an independent reader.
namespace formatstest {

inline QList<engine::ColumnSpec> columns() {
    return {
        {QStringLiteral("code"), 8, QStringLiteral("编号")},
        {QStringLiteral("dwmc"), 80, QStringLiteral("单位名称")},
        {QStringLiteral("name"), 10, QStringLiteral("姓名")},
        {QStringLiteral("jyfw"), 200, QStringLiteral("经营范围")},
        {QStringLiteral("xsbh"), 2, QStringLiteral("姓氏笔画")},
    };
}

inline QString repeated(const QString& piece, int times) {
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Hanzi, full-width signs, empty and null values, a two-line business scope, values of the
// full column width, and the characters the text format has to quote.
inline QList<engine::Record> fixture() {
    using engine::Cell;
    return {
        {QStringLiteral("00000001"), QStringLiteral("北京丰禾科技有限公司"), QStringLiteral("张三"),
         QStringLiteral("软件开发；技术咨询\r\n电子产品销售"), QStringLiteral("3")},
        {QStringLiteral("00000002"), QStringLiteral("（全角）＃１２３，％：“引号”"), QString(),
         Cell(), QStringLiteral("12")},
        {QStringLiteral("00000003"), repeated(QStringLiteral("宽"), 40),
         QStringLiteral("欧阳　娜娜"), repeated(QStringLiteral("范围"), 50), Cell()},
        {QStringLiteral("00000004"), QStringLiteral("Tab\there \"quoted\""), Cell(),
         QStringLiteral("  leading blanks"), QStringLiteral("ab")},
    };
}

// Rows as one line of text for table comparisons: cells by ",", rows by "|", null as "∅".
inline QString render(const QList<engine::Record>& rows) {
    QStringList out;
    for (const engine::Record& row : rows) {
        QStringList cells;
        for (const engine::Cell& cell : row)
            cells << (cell ? *cell : QStringLiteral("∅"));
        out << cells.join(u',');
    }
    return out.join(u'|');
}

// A python3 that can import module, or empty when there is none.
inline QString pythonWith(const QString& module) {
    for (const QString& program : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
        QProcess p;
        p.start(program, {QStringLiteral("-c"), QStringLiteral("import ") + module});
        if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return program;
    }
    return {};
}

// Runs a python script with arguments and parses the JSON it prints; null on failure.
inline QJsonDocument runPython(const QString& python, const QString& script,
                               const QStringList& args, QString* errors = nullptr) {
    QProcess p;
    p.start(python, QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(240000) || p.exitCode() != 0) {
        if (errors)
            *errors = QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput());
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace formatstest

#define FORMATS_REQUIRE_PYTHON(var, module)                                                        \
    const QString var = formatstest::pythonWith(QStringLiteral(module));                           \
    if (var.isEmpty())                                                                             \
    QSKIP("python3 with the module " module " is not installed (Debian: python3-" module ")")
