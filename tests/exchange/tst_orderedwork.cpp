#include "exchange/OrderedWork.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Item {
    int read = 0;     // its place in the input
    int prepared = 0; // how often a worker prepared it
    int value = 0;
};

// Work that takes longer for some items than for others, so that runs are done out of turn.
int slowly(int n) {
    volatile int x = 0;
    for (int i = 0; i < (n % 7) * 200; ++i)
        x = x + i;
    return n * 2;
}

} // namespace

class TestOrderedWork : public QObject {
    Q_OBJECT
private slots:
    // Whatever the number of workers and of items (none, less than a run, many runs), each
    // item is prepared once and taken once, in the order read.
    void takesEveryItemOnceInOrder_data() {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("items");
        QTest::newRow("nothing") << 3 << 0;
        QTest::newRow("less than a run") << 4 << 17;
        QTest::newRow("one worker") << 1 << 2000;
        QTest::newRow("runs done out of turn") << 4 << 20000;
    }
    void takesEveryItemOnceInOrder() {
        QFETCH(int, workers);
        QFETCH(int, items);
        exchange::OrderedWork<Item> work(workers);
        int next = 0;
        bool inOrder = true;
        const bool finished = work.run(
            [&](exchange::OrderedWork<Item>& into) {
                for (int i = 0; i < items; ++i) {
                    if (!into.put(Item{i, 0, 0}))
                        return;
                }
            },
            [](Item& item) {
                ++item.prepared;
                item.value = slowly(item.read);
            },
            [&](Item& item) {
                inOrder = inOrder && item.read == next && item.prepared == 1 &&
                          item.value == item.read * 2;
                ++next;
                return true;
            });
        QVERIFY(finished);
        QVERIFY(inOrder);
        QCOMPARE(next, items);
    }

    // A take that refuses stops everything: nothing after it is taken, and the reader is told
    // to stop instead of reading all of a long input.
    void aRefusedItemStopsTheReader() {
        exchange::OrderedWork<Item> work(3);
        std::atomic<int> read = 0;
        int taken = 0;
        const bool finished = work.run(
            [&](exchange::OrderedWork<Item>& into) {
                for (int i = 0; i < 10'000'000; ++i) {
                    ++read;
                    if (!into.put(Item{i, 0, 0}))
                        return;
                }
            },
            [](Item& item) { item.value = slowly(item.read); },
            [&](Item& item) {
                ++taken;
                return item.read < 1000;
            });
        QVERIFY(!finished);
        QCOMPARE(taken, 1001);
        // At most the runs in flight beyond the one refused.
        QVERIFY2(read < 1000 + 16 * int(exchange::OrderedWork<Item>::kRun),
                 qPrintable(QString::number(read)));
    }
};

QTEST_APPLESS_MAIN(TestOrderedWork)
#include "tst_orderedwork.moc"
