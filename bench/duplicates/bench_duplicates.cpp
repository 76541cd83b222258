// Times the duplicate search over 100,000 generated cards of which some are planted copies
// (another spelling of the mobile number, the e-mail in capitals, the company with another
// legal form), from the rows in memory, as `fenghelu-cli duplicates` has them after reading.

#include "BenchCards.h"
#include "data/Duplicates.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    bench::Generator gen(20241224);
    QList<engine::Record> cards;
    cards.reserve(count);
    const int mobile = data::cardColumnIndex(u"yddh");
    const int mail = data::cardColumnIndex(u"mail");
    const int company = data::cardColumnIndex(u"dwmc");
    int planted = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % 250 == 0) {
            engine::Record copy = cards[gen.between(0, i - 1)];
            copy[0] = QStringLiteral("%1").arg(i + 1, 8, 10, QLatin1Char('0'));
            if (copy[mobile])
                copy[mobile] = u"+86 " + copy[mobile]->left(3) + u' ' + copy[mobile]->mid(3);
            if (copy[mail])
                copy[mail] = copy[mail]->toUpper();
            if (copy[company])
                copy[company] = copy[company]->replace(QStringLiteral("有限公司"),
                                                       QStringLiteral("股份有限公司"));
            cards.append(copy);
            ++planted;
            continue;
        }
        cards.append(gen.card(i + 1));
    }
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QList<data::DuplicateGroup> groups = data::findDuplicates(cards);
        std::printf("%d cards, %d planted: %lld groups in %lld ms\n", count, planted,
                    qlonglong(groups.size()), qlonglong(timer.elapsed()));
    }
    return 0;
}
