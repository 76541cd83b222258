/*
 * Wraps the C++ scanner in a table of plain functions that a program can reach through one
 * exported symbol. The reader crosses as an untyped pointer: openReader creates it, scanPhoto
 * borrows it and closeReader ends it.
 */
#include "scan/ScannerEntry.h"

#include "scan/Scanner.h"
#include "scan/TextReader.h"

namespace {

void* openReader(QString* error) {
    auto* reader = new scan::TextReader;
    if (reader->error().isEmpty())
        return reader;
    *error = reader->error();
    delete reader;
    return nullptr;
}

void closeReader(void* reader) {
    // The cast back to the created type is needed for the destructor to run.
    delete static_cast<scan::TextReader*>(reader);
}

void scanPhoto(void* reader, const QString* path, QMap<QString, QString>* fields,
               QMap<QString, int>* confidence, QString* error) {
    const scan::ScanResult result = scan::scanPhoto(*path, *static_cast<scan::TextReader*>(reader));
    *fields = result.fields;
    *confidence = result.confidence;
    *error = result.error;
}

const QStringList* scannedColumns() {
    return &scan::scannedColumns();
}

// Filled by position, so the order must match the struct's fields.
constexpr FhlScannerEntry kEntry = {kScannerEntryVersion, openReader, closeReader, scanPhoto,
                                    scannedColumns};

} // namespace

extern "C" __attribute__((visibility("default"))) const FhlScannerEntry* fhl_scanner_entry() {
    return &kEntry;
}
