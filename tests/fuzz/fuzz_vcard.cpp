// The vCard reader: any bytes are read or refused without a crash, and the cards it hands
// over are as many as it counts.
#include "FuzzSupport.h"
#include "engine/formats/Vcard.h"

using namespace engine::formats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype handed = 0;
    const VcardReadResult read = readVcards(bytes, [&](Vcard&& card) {
        ++handed;
        for (const VcardProperty& p : std::as_const(card.properties))
            (void)p;
    });
    if (read.code > 0 && read.code != handed)
        fuzz::fail("count differs from the cards handed over");
    const VcardReadResult whole = readVcards(bytes);
    if (whole.code != read.code)
        fuzz::fail("the two ways of reading disagree", whole.detail);
    return 0;
}
