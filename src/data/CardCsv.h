#pragma once

#include "data/CardVcard.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// Cards from the CSV files people's programs write: Google Contacts (both its layouts),
// Outlook and Thunderbird in English and Chinese, LinkedIn, Foxmail, QQ mail, the everyday
// Chinese headings, and our own export. Headings are known by table, in any order; what a
// row holds beyond the card's columns goes into its further data.
namespace data {

class CsvCards {
public:
    // Takes the heading row; false when no heading is known (the file is not a card list).
    bool heading(const QStringList& cells);
    // The headings taken and those left out, as they stand in the file.
    QStringList recognised() const { return m_recognised; }
    QStringList unrecognised() const { return m_unrecognised; }
    bool hasHeading() const { return !m_slots.isEmpty(); }
    int headingSize() const { return int(m_slots.size()); }
    // Whether a heading is one of the card's columns (by index), such as its number.
    bool takesColumn(int column) const;

    // One row as a card; an empty card (no column and no further data) is no card at all.
    CardFromVcard row(const QStringList& cells) const;
    static bool isBlank(const CardFromVcard& card);

    // What a heading stands for (public for the table's tests).
    struct Slot {
        enum Kind {
            None,
            Column, // one of the card's columns, by index
            FullName,
            Given,
            Middle,
            Family,
            Company,
            Department,
            JobTitle,
            Phone, // text: its type (cell, work, home, fax, pager, other)
            Email, // text: its type
            Im,    // text: the service
            Website,
            Birthday,
            BirthYear,
            BirthMonth,
            BirthDay,
            Note,
            Nickname,
            Tags,
            Uid,
            // Parts of an address; text names the address (work, home, other, or a number)
            Street,
            Street2,
            City,
            Region,
            Postcode,
            Country,
            FormattedAddress,
            AddressType,
            // Google's numbered pairs: text is the number
            PhoneType,
            PhoneValue,
            EmailType,
            EmailValue,
            ImService,
            ImValue,
            WebsiteValue,
            VcardLines, // properties kept verbatim, a line each (our own export writes them)
            Ignored,    // known, nothing to take (Outlook's Initials, Gender …)
        };
        Kind kind = None;
        int column = -1;
        QString text;
    };
    static Slot slotFor(const QString& heading);

private:
    QList<Slot> m_slots;
    QList<bool> m_ownColumns; // columns the file carries under their own heading
    QStringList m_recognised;
    QStringList m_unrecognised;
};

// A card's further data as columns after the card's own, for CSV and xlsx exports, under
// headings that our import and Google's know. The lists get numbered pairs of columns (Phone 1
// - Label, Phone 1 - Value …), as many as the card that has most needs, so that export and
// import give back every card with nothing lost.
class CsvExtrasColumns {
public:
    // Makes room for one card's lists: call it for every card before taking the headings.
    void fit(const CardExtras& extras);
    QStringList headings() const;
    // One card's further data, a cell for each heading.
    void cells(const CardExtras& extras, QStringList& out) const;

private:
    int m_phones = 0;
    int m_emails = 0;
    int m_ims = 0;
};

} // namespace data
