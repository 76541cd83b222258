#pragma once

#include <QString>
#include <QValidator>

class QLineEdit;

namespace engine {

// What is left of an edit that made the text too long: the part the user put in is cut
// to the room the rest leaves, at a character boundary.
struct Cut {
    QString text;
    qsizetype cursor = 0;
    qsizetype removedFrom = 0; // the range of `now` that was dropped
    qsizetype removedTo = 0;
};

Cut cutInserted(QStringView before, QStringView now, int limit);

// Keeps a one-line field within its limit in GBK bytes, for typing, pasting and input
// methods alike; QLineEdit's own limit counts characters.
class ByteLimitValidator : public QValidator {
    Q_OBJECT
public:
    ByteLimitValidator(int limit, QLineEdit* edit);
    bool loading = false; // while a stored value is put in, which may be longer

    State validate(QString& input, int& pos) const override;

private:
    int m_limit;
    QString m_previous;
};

} // namespace engine
