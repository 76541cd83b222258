#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The one symbol the scanner library exports, looked up by ScannerLibrary. Both sides are
// built from the same tree against the same Qt, so Qt's types cross it as they are; the
// version guards against a library left over from another build.
extern "C" {

inline constexpr int kScannerEntryVersion = 2;

struct FhlScannerEntry {
    int version;
    // A reader with its models loaded, or null with the reason in error.
    void* (*openReader)(QString* error);
    void (*closeReader)(void* reader);
    // The fields of one photo and how sure each is (0 … 100); an empty error when a card
    // was read.
    void (*scanPhoto)(void* reader, const QString* path, QMap<QString, QString>* fields,
                      QMap<QString, int>* confidence, QString* error);
    // The columns a photo can fill, in the order they are shown.
    const QStringList* (*scannedColumns)();
};

using FhlScannerEntryFunction = const FhlScannerEntry* (*)();

} // extern "C"

// The name under which the library exports its entry.
inline constexpr char kScannerEntrySymbol[] = "fhl_scanner_entry";
