// The settings file: any bytes read without a crash; a value never runs past its line, and
// the lines named as unreadable are lines of the file.
#include "FuzzSupport.h"
#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::writeInput(QStringLiteral("pb.ini"), data, size);
    const qsizetype lines =
        QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)).count('\n') + 1;
    for (const char16_t* key : {u"dbms", u"database", u"LogPassWord", u"dbparm"}) {
        const QString value = ini::value(path, u"database", QStringView(key), QStringLiteral("-"));
        if (value.contains(u'\n'))
            fuzz::fail("a value runs past its line");
    }
    for (int line : ini::undecodableLines(path)) {
        if (line < 1 || line > lines)
            fuzz::fail("an unreadable line that is not in the file");
    }
    return 0;
}
