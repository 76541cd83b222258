#pragma once

#include <QString>

namespace context {

// The state the card browser's windows share between events, for the whole run.
struct AppState {
    QString s_mian = QStringLiteral("1"); // "1": the next front/back shows the back
    QString s_code;                       // card kept across a front/back switch
    qint32 l_hang = 0;                    // where that card was found again
    QString s_sort = QStringLiteral("0"); // code of the last search: decides the front's order
    qint32 i_hh = 0;                      // current row at the last link refresh
    QString www;                          // website and e-mail of that card
    QString mail;
};

} // namespace context
