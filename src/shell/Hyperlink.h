#pragma once

#include <QLabel>
#include <QUrl>

#include <functional>
#include <optional>

namespace shell {

// Whether a mailto target keeps what follows its address: only a target the installation
// sets (the maker's link with its subject) does; a card's never.
enum class MailQuery { Drop, Keep };

// What a link may hand to the desktop: a web address (http, https, or a bare host, which
// is opened as http) or a mail address, opened as that one address alone. Anything else a
// card holds (file:, a program's path, other schemes) is never opened: card data must not be
// able to start a program.
std::optional<QUrl> safeLinkTarget(const QString& target, MailQuery mail = MailQuery::Drop);

// A text with a target, drawn as a link and opened on a click.
class Hyperlink : public QLabel {
    Q_OBJECT
public:
    using Opener = std::function<bool(const QUrl&)>;

    explicit Hyperlink(QWidget* parent = nullptr);

    QString url() const { return m_url; }
    void setUrl(const QString& url) { m_url = url; }
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    void setMailQuery(MailQuery mail) { m_mailQuery = mail; }

    // Opens the target when it may be opened; false when it was not.
    bool activate();

signals:
    void activated(bool opened);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_doubleClicked = false;
    QString m_url;
    Opener m_opener;
    MailQuery m_mailQuery = MailQuery::Drop;
};

} // namespace shell
