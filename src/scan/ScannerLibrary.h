#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

struct FhlScannerEntry;

namespace scan {

// The scanner (OpenCV, Leptonica and the text recogniser's models) as a library loaded when the
// first photo is read, so that commands which read no photo start without it. Found beside
// the program, then in the program's library folder.
class ScannerLibrary {
public:
    ScannerLibrary(); // loads the library and the reader's models
    ~ScannerLibrary();
    ScannerLibrary(const ScannerLibrary&) = delete;
    ScannerLibrary& operator=(const ScannerLibrary&) = delete;

    // Empty when photos can be read.
    QString error() const { return m_error; }

    struct Result {
        QMap<QString, QString> fields; // by the card table's column names
        QMap<QString, int> confidence; // how sure each field is, 0 … 100
        QString error;                 // empty when a card was read
    };
    Result scanPhoto(const QString& path);
    QStringList scannedColumns() const;

private:
    const FhlScannerEntry* m_entry = nullptr;
    void* m_reader = nullptr;
    QString m_error;
};

} // namespace scan
