#include "data/LatinLetters.h"

#include <QHash>

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <memory>
#include <mutex>
#include <shared_mutex>

namespace data {
namespace {

bool isAsciiLetterOrDigit(char16_t u) {
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool mayFold(char32_t codePoint) {
    if (codePoint < 0x80 || !QChar::isLetterOrNumber(codePoint))
        return false;
    // Fullwidth digits are of no script of their own; other scripts keep their mark.
    const QChar::Script script = QChar::script(codePoint);
    return script == QChar::Script_Latin || script == QChar::Script_Common;
}

// ICU's rules are compiled on the first letter that needs them, so that texts of hanzi and
// ASCII alone never load them; each letter is folded once and kept.
class Folder {
public:
    QString of(char32_t codePoint) {
        {
            std::shared_lock lock(m_mutex);
            if (const auto it = m_folded.constFind(codePoint); it != m_folded.cend())
                return *it;
        }
        std::unique_lock lock(m_mutex);
        if (!m_tried) {
            m_tried = true;
            UErrorCode status = U_ZERO_ERROR;
            m_rules.reset(icu::Transliterator::createInstance(icu::UnicodeString("Latin-ASCII"),
                                                              UTRANS_FORWARD, status));
            if (U_FAILURE(status))
                m_rules.reset();
        }
        QString out;
        if (m_rules) {
            icu::UnicodeString text(static_cast<UChar32>(codePoint));
            m_rules->transliterate(text);
            for (int32_t i = 0; i < text.length(); ++i)
                if (isAsciiLetterOrDigit(text.charAt(i)))
                    out += QChar(text.charAt(i));
        }
        m_folded.insert(codePoint, out);
        return out;
    }

private:
    std::shared_mutex m_mutex;
    std::unique_ptr<icu::Transliterator> m_rules;
    bool m_tried = false;
    QHash<char32_t, QString> m_folded;
};

} // namespace

QString asciiLettersOf(char32_t codePoint) {
    if (!mayFold(codePoint))
        return {};
    static Folder folder;
    return folder.of(codePoint);
}

} // namespace data
