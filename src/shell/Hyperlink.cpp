#include "shell/Hyperlink.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QRegularExpression>

#include <utility>

namespace shell {

std::optional<QUrl> safeLinkTarget(const QString& target) {
    const QString text = target.trimmed();
    if (text.isEmpty() || text.contains(u'\\') || text.contains(u' '))
        return std::nullopt;
    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch m = schemeRe.match(text);
    // "www.example.com:8080" names a host and a port, not a scheme.
    const bool hasScheme = m.hasMatch() && !m.captured(1).contains(u'.');
    if (hasScheme) {
        const QString scheme = m.captured(1).toLower();
        if (scheme == u"mailto") {
            const QString address = text.mid(m.capturedLength());
            if (address.isEmpty() || !address.contains(u'@'))
                return std::nullopt;
            const QUrl url(text, QUrl::StrictMode);
            return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
        }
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
    const std::optional<QUrl> target = safeLinkTarget(m_url);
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
