#include "shell/Hyperlink.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QRegularExpression>

#include <utility>

namespace shell {

namespace {

// A card's e-mail comes from imported files: it opens as one address and nothing else, so
// that "?attach=", "?bcc=" or a second recipient never reach the mail program. Only the
// installation's own link keeps its subject.
std::optional<QUrl> mailTarget(QStringView rest, MailQuery mail) {
    const qsizetype query = rest.indexOf(u'?');
    QStringView address = query < 0 ? rest : rest.left(query);
    for (qsizetype i = 0; i < address.size(); ++i) {
        if (address[i] == u',' || address[i] == u';') {
            address = address.left(i);
            break;
        }
    }
    // Percent signs could smuggle a "?" or a "," past the checks above.
    static const QRegularExpression addressRe(
        QStringLiteral("^[^\\s@?,;%<>\"()\\[\\]\\\\]+@[^\\s@?,;%<>\"()\\[\\]\\\\/&]+$"));
    if (!addressRe.match(address.toString()).hasMatch())
        return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address.toString(), QUrl::DecodedMode);
    if (mail == MailQuery::Keep && query >= 0)
        url.setQuery(rest.mid(query + 1).toString());
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

} // namespace

std::optional<QUrl> safeLinkTarget(const QString& target, MailQuery mail) {
    const QString text = target.trimmed();
    if (text.isEmpty() || text.contains(u'\\') || text.contains(u' '))
        return std::nullopt;
    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch m = schemeRe.match(text);
    // "www.example.com:8080" names a host and a port, not a scheme.
    const bool hasScheme = m.hasMatch() && !m.captured(1).contains(u'.');
    if (hasScheme) {
        const QString scheme = m.captured(1).toLower();
        if (scheme == u"mailto")
            return mailTarget(text.mid(m.capturedLength()), mail);
        if (scheme != u"http" && scheme != u"https")
            return std::nullopt;
        const QUrl url(text, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            return std::nullopt;
        return url;
    }
    if (text.startsWith(u'/') || text.startsWith(u'.') || text.startsWith(u'~'))
        return std::nullopt;
    const QUrl url(u"http://" + text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.host().contains(u'.'))
        return std::nullopt;
    return url;
}

Hyperlink::Hyperlink(QWidget* parent) : QLabel(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, QColor(0, 0, 255));
    setPalette(p);
}

bool Hyperlink::activate() {
    const std::optional<QUrl> target = safeLinkTarget(m_url, m_mailQuery);
    bool opened = false;
    if (target)
        opened = m_opener ? m_opener(*target) : QDesktopServices::openUrl(*target);
    emit activated(opened);
    return opened;
}

void Hyperlink::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_doubleClicked = false;
        event->accept();
        return;
    }
    QLabel::mousePressEvent(event);
}

void Hyperlink::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The first click has opened the target; the second one's release does not again.
        m_doubleClicked = true;
        event->accept();
        return;
    }
    QLabel::mouseDoubleClickEvent(event);
}

void Hyperlink::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (!std::exchange(m_doubleClicked, false))
            activate();
        event->accept();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

} // namespace shell
