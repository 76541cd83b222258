#include "scan/ScannerLibrary.h"

#include "scan/ScannerEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace scan {

QStringList ScannerLibrary::candidates() {
    const QString name = QStringLiteral(FHL_SCANNER_FILE);
    const QString bin = QCoreApplication::applicationDirPath();
    QStringList out = {
        QDir::cleanPath(bin + u'/' + name),
        QDir::cleanPath(bin + u'/' + QStringLiteral(FHL_SCANNER_LIBDIR_FROM_BIN) + u'/' + name),
        QDir::cleanPath(QStringLiteral(FHL_SCANNER_BUILD_DIR) + u'/' + name)};
    out.removeDuplicates();
    return out;
}

ScannerLibrary::ScannerLibrary() {
    QStringList tried;
    for (const QString& path : candidates()) {
        if (!QFileInfo::exists(path)) {
            tried << path;
            continue;
        }
        // Kept loaded for the rest of the run: unloading OpenCV and Tesseract buys nothing.
        QLibrary library(path);
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        const auto entry =
            reinterpret_cast<FhlScannerEntryFunction>(library.resolve(kScannerEntrySymbol));
        if (!entry) {
            m_error = QStringLiteral("不能载入读照片的库 %1：%2").arg(path, library.errorString());
            return;
        }
        m_entry = entry();
        if (!m_entry || m_entry->version != kScannerEntryVersion) {
            m_entry = nullptr;
            m_error = QStringLiteral("读照片的库 %1 与本程序的版本不符，请重新安装").arg(path);
            return;
        }
        m_reader = m_entry->openReader(&m_error);
        return;
    }
    m_error = QStringLiteral("找不到读照片的库（%1），请重新安装").arg(tried.join(u"、"));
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
