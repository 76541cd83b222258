/*
 * Loads the scanner library, checks its version and opens one reader, which serves every later
 * photo until the destructor closes it. A failure on the way is kept as text and handed back by
 * each scanPhoto call.
 */
#include "scan/ScannerLibrary.h"

#include "scan/ScannerEntry.h"

#include "platform/OwnLibrary.h"

namespace scan {

ScannerLibrary::ScannerLibrary() {
    const QString what = QStringLiteral("读照片的库");
    // Kept loaded for the rest of the run: unloading OpenCV and the models buys nothing.
    const platform::OwnLibraryEntry found = platform::ownLibraryEntry(
        platform::ownLibraryPlaces(QStringLiteral(FHL_SCANNER_FILE),
                                   QStringLiteral(FHL_SCANNER_LIBDIR_FROM_BIN),
                                   QStringLiteral(FHL_SCANNER_BUILD_DIR)),
        kScannerEntrySymbol, what, QLibrary::ResolveAllSymbolsHint);
    if (!found.function) {
        m_error = found.error;
        return;
    }
    m_entry = reinterpret_cast<FhlScannerEntryFunction>(found.function)();
    // The version is compared before any function of the table is called. Clearing the entry keeps
    // the destructor and scannedColumns away from a table of another layout.
    if (!m_entry || m_entry->version != kScannerEntryVersion) {
        m_entry = nullptr;
        m_error = platform::ownLibraryOfAnotherVersion(what, found.path);
        return;
    }
    // If this gives null, the entry stays set: scannedColumns still answers, while scanPhoto
    // returns the stored reason.
    m_reader = m_entry->openReader(&m_error);
}

ScannerLibrary::~ScannerLibrary() {
    if (m_entry && m_reader)
        m_entry->closeReader(m_reader);
}

ScannerLibrary::Result ScannerLibrary::scanPhoto(const QString& path) {
    Result result;
    if (!m_reader) {
        result.error = m_error;
        return result;
    }
    m_entry->scanPhoto(m_reader, &path, &result.fields, &result.confidence, &result.error);
    return result;
}

QStringList ScannerLibrary::scannedColumns() const {
    return m_entry ? *m_entry->scannedColumns() : QStringList();
}

} // namespace scan
