#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct zip;
struct zip_file;

namespace engine::formats::detail {
struct ZipFunctions;
}

// The zip layer of the xlsx reader: a workbook's parts, unpacked under limits checked as the
// bytes come, so that a small hostile file cannot make the reader inflate or keep without end.
namespace engine::formats::detail {

// A part may unpack to this many times its packed size (or to kZipFloorBytes, whichever is
// more): the XML of a real workbook packs 4 to 20 times, a zip bomb a thousand times and more.
inline constexpr qint64 kZipMaxRatio = 100;
inline constexpr qint64 kZipFloorBytes = qint64(16) << 20;
// A part read whole and kept (workbook, relationships, shared strings): at most this much.
inline constexpr qint64 kZipMaxKeptBytes = qint64(128) << 20;

class ZipPart;

class ZipArchive {
public:
    // Over bytes that must outlive the archive, or over an open file's descriptor (taken over).
    explicit ZipArchive(QByteArrayView bytes);
    explicit ZipArchive(int fd);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool isOpen() const { return m_zip != nullptr; }
    // Why the zip library could not be loaded; empty when it was.
    QString libraryError() const { return m_libraryError; }
    bool contains(const QString& name) const;
    // Every part's name, in the order of the zip's directory.
    QStringList names() const;

    // The part whole, for parts that are kept; nullopt with the reason in why when it is not
    // there, cannot be unpacked or is larger than the limits allow.
    std::optional<QByteArray> read(const QString& name, QString* why) const;
    // The part as a device that unpacks as it is read; null with the reason in why.
    std::unique_ptr<ZipPart> open(const QString& name, QString* why) const;

private:
    const ZipFunctions* m_lib = nullptr;
    QString m_libraryError;
    struct zip* m_zip = nullptr;
};

// Reads fail (return -1) once the part unpacks beyond its limit or is damaged; refusal()
// then tells why, for the user.
class ZipPart : public QIODevice {
public:
    ZipPart(const ZipFunctions* lib, struct zip_file* file, const QString& name, qint64 declared,
            qint64 limit);
    ~ZipPart() override;
    bool isSequential() const override { return true; }
    qint64 size() const override { return m_declared; }
    qint64 unpacked() const { return m_unpacked; }
    QString refusal() const { return m_refusal; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const ZipFunctions* m_lib;
    struct zip_file* m_file;
    QString m_name;
    qint64 m_declared;
    qint64 m_limit;
    qint64 m_unpacked = 0;
    QString m_refusal;
};

} // namespace engine::formats::detail
