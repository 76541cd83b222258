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

// Composed first (и with a combining breve is й), Russian and Greek names as they are usually
// written in Latin (Zhukov, not the stricter Zukov), any other script by ICU's general rules,
// then without accents.
constexpr const char* kScriptRules =
    "NFC; Russian-Latin/BGN; Greek-Latin/UNGEGN; Any-Latin; Latin-ASCII";

bool isOtherScript(QChar::Script script) {
    return script != QChar::Script_Latin && script != QChar::Script_Common &&
           script != QChar::Script_Inherited && script != QChar::Script_Han &&
           script != QChar::Script_Unknown;
}

// The stretches seen are few (names in scripts other than Han are rare on these cards), so
// each is read once and kept, up to a bound.
class ScriptReader {
public:
    QString of(QStringView stretch) {
        const QString key = stretch.toString();
        {
            std::shared_lock lock(m_mutex);
            if (const auto it = m_read.constFind(key); it != m_read.cend())
                return *it;
        }
        std::unique_lock lock(m_mutex);
        if (!m_tried) {
            m_tried = true;
            UErrorCode status = U_ZERO_ERROR;
            m_rules.reset(icu::Transliterator::createInstance(icu::UnicodeString(kScriptRules),
                                                              UTRANS_FORWARD, status));
            if (U_FAILURE(status))
                m_rules.reset();
        }
        QString out;
        if (m_rules) {
            icu::UnicodeString text(reinterpret_cast<const UChar*>(stretch.utf16()),
                                    int32_t(stretch.size()));
            m_rules->transliterate(text);
            for (int32_t i = 0; i < text.length(); ++i)
                if (isAsciiLetterOrDigit(text.charAt(i)))
                    out += QChar(text.charAt(i));
        }
        if (m_read.size() >= kKept)
            m_read.clear();
        m_read.insert(key, out);
        return out;
    }

private:
    static constexpr qsizetype kKept = 4096;
    std::shared_mutex m_mutex;
    std::unique_ptr<icu::Transliterator> m_rules;
    bool m_tried = false;
    QHash<QString, QString> m_read;
};

} // namespace

bool isOtherScriptLetter(char32_t codePoint) {
    return codePoint >= 0x80 && QChar::isLetterOrNumber(codePoint) &&
           isOtherScript(QChar::script(codePoint));
}

bool continuesOtherScript(char32_t codePoint) {
    if (isOtherScriptLetter(codePoint))
        return true;
    // Combining accents (й written as и + ̆), and the kana's ー.
    const QChar::Script script = QChar::script(codePoint);
    return codePoint >= 0x80 && (script == QChar::Script_Inherited ||
                                 (script == QChar::Script_Common &&
                                  QChar::category(codePoint) == QChar::Letter_Modifier));
}

QString asciiLettersOfScript(QStringView stretch) {
    if (stretch.isEmpty())
        return {};
    static ScriptReader reader;
    return reader.of(stretch);
}

QString asciiLettersOf(char32_t codePoint) {
    if (!mayFold(codePoint))
        return {};
    static Folder folder;
    return folder.of(codePoint);
}

} // namespace data
