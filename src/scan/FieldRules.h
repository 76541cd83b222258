#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The words and patterns by which the lines of a card are told apart. Kept as tables so that
// a new label or a new kind of company is one more row, not one more branch.
namespace scan::rules {

// A label in front of a field: "电话：", "Tel", "M" … A short label (one letter) counts only
// when what follows it looks like its field.
struct Label {
    QString word;
    QString column;
};
const QList<Label>& labels(); // longest first

// What a field looks like without a label, in the order they are tried.
struct Pattern {
    QString column;
    QRegularExpression expression;
};
const QList<Pattern>& patterns();

// The value of a field when it has a label: what to take from the text after it.
const QRegularExpression& valueOf(const QString& column);

const QRegularExpression& anyPhone(); // a mobile, landline or 400 number as printed

const QStringList& companyWords();  // 公司, 集团, 银行 …
const QStringList& titleWords();    // 经理, 总监 …
const QStringList& titlePrefixes(); // 项目, 销售 …: a title goes on after them
const QStringList& addressWords();  // 路, 号, 大厦 …
const QStringList& englishCompanyWords();
const QStringList& englishTitleWords();

// China's prefectures with their province and their county-level divisions (districts,
// counties, county-level cities); a municipality is a prefecture of its own ("北京市"), the
// divisions a province governs directly are under a prefecture without a name.
struct Prefecture {
    QString province;
    QString name;
    QStringList divisions;
};
const QList<Prefecture>& prefectures();

// Surnames: one character, and the two-character ones (欧阳 …).
bool isSurname(QStringView text, int* length = nullptr);

} // namespace scan::rules
