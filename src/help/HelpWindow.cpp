/*
 * Shows a plain-text help file in a modal window of fixed size, with two links, a version label
 * and a button that closes it. The constructor only builds the widgets; open() must follow it to
 * centre the window, load the text, fill in the version and show the result. The text comes
 * through readHelpText, which tries two strict decodings before it settles for the less damaged of
 * two lenient ones. A highlighter on the document widens blanks as they are drawn, so what the
 * editor holds stays equal to the file.
 */
#include "help/HelpWindow.h"

#include "context/Settings.h"
#include "engine/widgets/Fonts.h"
#include "platform/environment.h"
#include "platform/gbk.h"
#include "platform/prompter.h"
#include "shell/CenterWindow.h"
#include "shell/Hyperlink.h"

#include <QFile>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QVBoxLayout>

namespace help {

std::optional<QString> readHelpText(const QString& path, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (why)
            *why = u"不能打开（" + file.errorString() + u"）";
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    file.close();
    // These three bytes are the UTF-8 byte order mark. They are no part of the text, and the GBK
    // readings below would take them for characters.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // UTF-8 is tried first because its byte patterns are strict: GBK text seldom passes for it,
    // while much UTF-8 text would pass for GBK.
    if (std::optional<QString> text = gbk::decodeUtf8(bytes))
        return text;
    if (std::optional<QString> text = gbk::decode(bytes))
        return text;
    // Text of one encoding has few bytes the other cannot take: a GBK text read as UTF-8 has
    // a mark at nearly every hanzi, and the other way round.
    const QString utf8 = QStringDecoder(QStringDecoder::Utf8).decode(bytes);
    const QString gb = QStringDecoder("GB18030").decode(bytes);
    // If one byte of a UTF-8 file is broken, the counts may be 1 for UTF-8 and 40 for GB18030, so
    // the UTF-8 reading is shown. Equal counts go to UTF-8 too.
    return utf8.count(QChar::ReplacementCharacter) <= gb.count(QChar::ReplacementCharacter) ? utf8
                                                                                            : gb;
}

namespace {

// The help text lines its columns up with blanks half a Chinese character wide, as in the
// faces it was written for; the Song face's own blank is narrower, so each is widened as
// shown (the text itself stays as the file has it).
class HalfWidthBlanks : public QSyntaxHighlighter {
public:
    // The spacing added after a blank is half a hanzi less the blank's own width: with a hanzi of
    // 16 pixels and a blank of 5 it is 8 - 5 = 3. It is measured once, so a later change of font
    // would need a new highlighter.
    HalfWidthBlanks(QTextDocument* document, const QFont& font) : QSyntaxHighlighter(document) {
        const QFontMetricsF metrics(font);
        m_blank.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        m_blank.setFontLetterSpacing(metrics.horizontalAdvance(QChar(0x4E00)) / 2 -
                                     metrics.horizontalAdvance(u' '));
    }

protected:
    // Qt calls this for a block when its text is set or changed. Only the ASCII blank is widened;
    // a full-width blank (U+3000) keeps its width.
    void highlightBlock(const QString& text) override {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u' ')
                setFormat(int(i), 1, m_blank);
        }
    }

private:
    QTextCharFormat m_blank;
};

} // namespace

HelpWindow::HelpWindow(context::AppContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), m_ctx(context) {
    setObjectName(QStringLiteral("w_help"));
    setWindowTitle(QStringLiteral("系统帮助"));
    setWindowModality(Qt::ApplicationModal);
    // The window deletes itself when closed, so it has to be made with new, and a pointer to it
    // must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    using namespace platform::units;
    setFixedSize(toPixelsX(2917), toPixelsY(2352));
    setFont(engine::layoutFont(engine::FontSpec{}));

    m_mle1 = new QPlainTextEdit(this);
    m_mle1->setObjectName(QStringLiteral("mle_1"));
    m_mle1->setAccessibleName(QStringLiteral("帮助文字"));
    m_mle1->setReadOnly(true);
    // Wrapped lines would break the columns that the blanks line up.
    m_mle1->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_mle1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_mle1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The document owns the highlighter, so no pointer is kept. This has to come after setFont
    // above, because the spacing is worked out from that font.
    new HalfWidthBlanks(m_mle1->document(), font());

    m_shl1 = new shell::Hyperlink(this);
    m_shl1->setObjectName(QStringLiteral("shl_1"));
    m_shl1->setText(QStringLiteral(FHL_MAKER_SITE_TEXT));
    m_shl1->setUrl(QStringLiteral(FHL_MAKER_SITE_URL));
    m_cb1 = new QPushButton(QStringLiteral("知道了"), this);
    m_cb1->setObjectName(QStringLiteral("cb_1"));
    m_shl2 = new shell::Hyperlink(this);
    m_shl2->setObjectName(QStringLiteral("shl_2"));
    m_shl2->setText(QStringLiteral(FHL_MAKER_MAIL_TEXT));
    m_shl2->setUrl(QStringLiteral(FHL_MAKER_MAIL_URL));
    m_shl2->setMailQuery(shell::MailQuery::Keep); // the installation's link, with its subject
    m_st1 = new QLabel(this);
    m_st1->setObjectName(QStringLiteral("st_1"));
    QFont linkFont = font();
    linkFont.setUnderline(true);
    m_shl1->setFont(linkFont);
    m_shl2->setFont(linkFont);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_shl1);
    bottom->addStretch(1);
    bottom->addWidget(m_cb1);
    bottom->addSpacing(toPixelsX(200));
    bottom->addWidget(m_shl2);
    bottom->addStretch(1);
    bottom->addWidget(m_st1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_mle1, 1);
    layout->addLayout(bottom);

    connect(m_cb1, &QPushButton::clicked, this, &QWidget::close);
}

// A help file that is missing or cannot be read brings a message but does not stop the opening:
// the version, the links and the button are shown all the same.
void HelpWindow::open() {
    shell::uf_centerwindows(this);
    const QString helpFile = QStringLiteral("readme.txt");
    if (QFile::exists(helpFile)) {
        QString why;
        if (std::optional<QString> text = readHelpText(helpFile, &why))
            m_mle1->setPlainText(*text);
        else // an empty window would look like an empty help text
            m_ctx.prompter.message(QStringLiteral("提示"),
                                   u"帮助文件 " + helpFile + u" 读不出来：" + why + u"。",
                                   platform::Icon::Stop);
    } else {
        m_ctx.prompter.message(QStringLiteral("提示"), QStringLiteral("找不到帮助文件!"),
                               platform::Icon::Information);
    }
    const QString version =
        context::readSetting(QStringLiteral("pb.ini"), context::settings::Version);
    m_st1->setText(u"版本：" + version);
    show();
    m_cb1->setFocus();
}

// Gets the keys the focused child has not used up. A plain QWidget, unlike a QDialog, ties neither
// Enter nor Escape to anything, so both are handled here and the rest is passed on.
void HelpWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_cb1->click();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace help
