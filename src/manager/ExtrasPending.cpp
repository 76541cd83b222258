// Built only while the card file cannot hold further data yet: cards then have none, and
// writing some is refused with a reason, so the windows work and say why tags do not stick.
#include "data/CardExtras.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace data {

bool CardExtras::isEmpty() const {
    return phones.isEmpty() && emails.isEmpty() && ims.isEmpty() && birthday.isEmpty() &&
           nickname.isEmpty() && note.isEmpty() && tags.isEmpty() && whole.isEmpty() &&
           unmapped.isEmpty() && photos.isEmpty();
}

QByteArray CardExtras::toJson() const {
    return QJsonDocument(QJsonObject()).toJson(QJsonDocument::Compact);
}

CardExtras CardExtras::fromJson(const QByteArray&) {
    return {};
}

QString newCardUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

CardExtras readExtras(engine::Transaction&, const QString&, bool* ok, QString*) {
    if (ok)
        *ok = true;
    return {};
}

bool writeExtras(engine::Transaction&, const QString&, const CardExtras&, QString* why) {
    if (why)
        *why = QStringLiteral("这个名片库还不能保存标签等更多资料。");
    return false;
}

bool forEachExtras(engine::Transaction&,
                   const std::function<bool(const QString&, const CardExtras&)>&, QString*) {
    return true;
}

QString ensureCardUid(engine::Transaction&, const QString&, QString* why) {
    if (why)
        *why = QStringLiteral("这个名片库还不能保存更多资料。");
    return {};
}

} // namespace data
