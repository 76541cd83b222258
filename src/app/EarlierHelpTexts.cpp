/*
 * Tells whether a digest belongs to a fixed set of help texts. The caller works out the digest;
 * the one function here looks it up in a table built into the program and answers yes or no,
 * without reading a file or hashing a text itself. The table does not change once it is built, so
 * calls can come in any order.
 */
#include "app/EarlierHelpTexts.h"

#include <QSet>

namespace app {

// The digest must have the form of the entries: 64 hexadecimal digits in lower case, as
// QByteArray::toHex writes a SHA-256. The comparison is byte for byte, so the 32 raw bytes,
// upper-case letters or a newline at the end give false, and so does an empty array.
bool isEarlierHelpText(const QByteArray& sha256Hex) {
    // The SHA-256 of every docs/readme.txt a release gave before the folder kept the digest
    // of the one it gave; a folder prepared then holds one of these unless the user wrote
    // into it. Frozen: later texts are known by the digest kept beside them.
    static const QSet<QByteArray> given = {
        QByteArrayLiteral("04e52f807e510362bfc1f8966621a25baa103f4a90fb350fc87edade963b0d29"),
        QByteArrayLiteral("069c0fa4c4280018a489dfbfc631da3df6a64caadb3ca533378b8d483eca3216"),
        QByteArrayLiteral("0891db066834bddda1ec7e26c9d3847b36070c1fe813ec98ddffa9d16e1c24ea"),
        QByteArrayLiteral("0c7afaeeb7893aca00f41ceb278df921d4338e5735e21ee345768acce4dd20a8"),
        QByteArrayLiteral("0ccf3b140b63db18b6bd426bfbf0124fd49fa4338cbb5cd0eed1293aea1984e0"),
        QByteArrayLiteral("19b1743e4392bfca8af7fa3aa0afe639e0c278a8017cc0b2395b9936d8d5abc5"),
        QByteArrayLiteral("1cfd2d91afaffd12f56440eba60e8f01fc81e9ab49cae9b3d9500cff207de68f"),
        QByteArrayLiteral("20d03a084537a6b004a0997285de1c297b94a630e0bc1e4651cb4887d5a8bc3f"),
        QByteArrayLiteral("25ef16d3b1ed3b32304e9aac0bcc3001deaff09839a9cc5a807df63f79583ac7"),
        QByteArrayLiteral("27643b00e1644f59ce83f0d3569d774f0f02da173d97c2b54433758061024c0c"),
        QByteArrayLiteral("2d68f29a94b5f5e70bb12133f9496059130acd35c39243ffa3eec4d9e15cf235"),
        QByteArrayLiteral("598be6edf3d0b2ba7adf40a349ee79deafc5f43be69a1f12955f4cbba4f0ad60"),
        QByteArrayLiteral("6d7a5ce60281c68a521674a09a1e0efb24a6d4713ba5e8ec76e972d8bf9e71d5"),
        QByteArrayLiteral("7effabd9712c8acef76d3fcb36782ad0263c543173a61908acd947636365f078"),
        QByteArrayLiteral("8d90ae60e9aab40560c30353b55200269d9e9bfb5b1cf45f13ca57ec9c808e5b"),
        QByteArrayLiteral("9192812f8ece204a9dea82e8220bd4cdce79dff28c05760c437d430c80690d68"),
        QByteArrayLiteral("97d305715b18be755f563e63d12e1596db5dd280612d7d4ecfacddcbe23da196"),
        QByteArrayLiteral("a73c1d9fe57737070cc842798308ac6599d50836f6a3ff1fdc35848944b731e7"),
        QByteArrayLiteral("bf1afc772b7014d8f4cfbd4ab8b0298c78d8a3c3a2e6b144ad0eeec640f55cee"),
        QByteArrayLiteral("c972f9107e77a2281e939c45e06ef9a694bb82167f405e2fddf9847aab7551f8"),
        QByteArrayLiteral("cc4971807172e60668d264d6fd848e8ba3ff10eb3c6cb66571b387125cd9c8bb"),
        QByteArrayLiteral("ce6f9d9b3e7d623c0fffce85472a1ff3f37d223abf2b1ce379e355aeb85be419"),
        QByteArrayLiteral("d0f31205d7f7d1a5778b298797e7c4ff2024de6e44783505022898b05e47a977"),
        QByteArrayLiteral("d8df04495b6b6b283c30be1231dcbc41a382112a7f3c0c5cb54b18a3c275ebdd"),
        QByteArrayLiteral("dc4f5fa815002b42459ff64391392a4d0247034512de05124c7f163c4fc8c051"),
        QByteArrayLiteral("dda60e13f0b1b7cc7a38c320d2301d4894904413833002881dd9d1a516e1abb0"),
        QByteArrayLiteral("ebd89a4cf350329109479a14f87a1b5b00341e4d68d49307514e40534ff83802"),
        QByteArrayLiteral("f96c0506a50901ef9e7c9bada1fef8c4f9028fd5caae1cb9b1725ee7a4bedc3a"),
    };
    // The set is built on the first call and kept until the program ends; C++ builds such a static
    // once even when threads call together. A text that differs in a single byte, such as a
    // changed line ending, has another digest and is not found.
    return given.contains(sha256Hex);
}

} // namespace app
