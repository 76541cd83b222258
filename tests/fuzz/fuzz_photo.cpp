// The photo reader and the scanner's steps before reading text: any bytes are decoded or
// refused with a reason, never a crash, and what is decoded is a picture the steps take.
#include "scan/CardFinder.h"
#include "scan/Cleaning.h"
#include "scan/Photo.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Smaller limits than the program's keep each input within the fuzzer's time.
    const scan::PhotoLimits limits{qint64(1) << 20, 1'500'000};
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const scan::Photo photo = scan::decodePhoto(bytes, limits);
    if (photo.image.empty() == photo.error.isEmpty()) {
        std::fprintf(stderr, "a picture and an error, or neither\n");
        std::abort();
    }
    if (photo.image.empty())
        return 0;
    if (photo.image.type() != CV_8UC3 ||
        std::max(photo.image.cols, photo.image.rows) > scan::kMaxPhotoSide) {
        std::fprintf(stderr, "decoded picture of the wrong kind or size\n");
        std::abort();
    }
    const cv::Mat card = scan::cardOf(photo.image);
    const cv::Mat clean = scan::cleanForReading(card);
    if (clean.empty() || clean.type() != CV_8UC1) {
        std::fprintf(stderr, "no clean card from a decoded picture\n");
        std::abort();
    }
    return 0;
}
