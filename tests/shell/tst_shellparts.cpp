/*
 * Checks how a window is centred, which link targets may be opened and in what form, and when a
 * pointer drag turns into a window move. Qt Test runs a test once for each row of the table that
 * its _data partner fills, and the last test stands alone without a table. The link and the mover
 * get callbacks from the tests, which record what they are asked and give a chosen answer, so the
 * checks rest on those records instead of on a browser or a window manager.
 */
#include "shell/CenterWindow.h"
#include "shell/Hyperlink.h"
#include "shell/WindowParts.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

class TestShellParts : public QObject {
    Q_OBJECT
private slots:
    // The expected corner is half the difference between screen and window, taken for each axis:
    // (8000 - 2866) / 2 = 2567 and (4000 - 1548) / 2 = 1226.
    void centring_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("main window")
            << QSize(8000, 4000) << QSize(2866, 1548) << QPoint(2567, 1226);
        QTest::newRow("as wide as the screen")
            << QSize(8000, 4000) << QSize(8000, 4000) << QPoint(0, 0);
        // A difference of 1 halves to 0 in integer arithmetic, so the window stays at the edge.
        QTest::newRow("one unit narrower")
            << QSize(8000, 4000) << QSize(7999, 3999) << QPoint(0, 0);
        // The difference is -101, and -101 / 2 gives -50. Rounding down, as a shift would, gives
        // -51 and fails here.
        QTest::newRow("wider: truncated toward zero")
            << QSize(8000, 4000) << QSize(8101, 4101) << QPoint(-50, -50);
        QTest::newRow("odd difference") << QSize(8000, 4000) << QSize(7899, 3899) << QPoint(50, 50);
    }
    void centring() {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QFETCH(QPoint, at);
        QCOMPARE(shell::centeredPosition(screen, window), at);
    }

    void linkTargets_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("opened"); // empty: never opened
        QTest::newRow("http") << u"http://www.example.com/a"_s << u"http://www.example.com/a"_s;
        QTest::newRow("https") << u"https://example.com"_s << u"https://example.com"_s;
        QTest::newRow("bare host") << u"www.example.com"_s << u"http://www.example.com"_s;
        // The text before the first colon also has the form of a URL scheme, so this row pins that
        // a host with a port is still taken as a host.
        QTest::newRow("host and port")
            << u"www.example.com:8080/x"_s << u"http://www.example.com:8080/x"_s;
        QTest::newRow("mail") << u"mailto:a@example.com"_s << u"mailto:a@example.com"_s;
        QTest::newRow("bare mailto") << u"mailto:"_s << QString();
        // A card's address opens alone: no query, no further recipients.
        QTest::newRow("mail with attachment")
            << u"mailto:a@b.c?attach=/etc/passwd"_s << u"mailto:a@b.c"_s;
        QTest::newRow("mail with blind copy")
            << u"mailto:a@b.c?bcc=x@evil.example"_s << u"mailto:a@b.c"_s;
        QTest::newRow("second recipient") << u"mailto:a@b.c,x@evil.example"_s << u"mailto:a@b.c"_s;
        QTest::newRow("recipients by semicolon")
            << u"mailto:a@b.c;x@evil.example"_s << u"mailto:a@b.c"_s;
        QTest::newRow("recipient only in the query") << u"mailto:?to=a@b.c"_s << QString();
        // An encoded question mark makes the whole link refused, whereas a plain one only has the
        // query cut off.
        QTest::newRow("query hidden by percent signs")
            << u"mailto:a@b.c%3Fattach=%2Fetc%2Fpasswd"_s << QString();
        QTest::newRow("no address") << u"mailto:nobody"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("file") << u"file:///etc/passwd"_s << QString();
        QTest::newRow("a program path") << u"/usr/bin/xterm"_s << QString();
        // A drive letter and its colon can be read as a one-letter scheme, which must not count as
        // one that may be opened.
        QTest::newRow("a windows program") << u"C:\\Windows\\calc.exe"_s << QString();
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << QString();
        QTest::newRow("other scheme") << u"smb://host/share"_s << QString();
        QTest::newRow("relative path") << u"../run.sh"_s << QString();
        QTest::newRow("no dot") << u"localhost"_s << QString();
    }
    void linkTargets() {
        QFETCH(QString, target);
        QFETCH(QString, opened);
        const std::optional<QUrl> url = shell::safeLinkTarget(target);
        // A refused target comes back as an empty optional, which is turned into an empty string
        // to match the table.
        QCOMPARE(url ? url->toString() : QString(), opened);

        shell::Hyperlink link;
        QString handed;
        // The opener stands in for the desktop and always reports success, so a false from
        // activate() can't come from a failed opening.
        link.setOpener([&](const QUrl& u) {
            handed = u.toString();
            return true;
        });
        link.setUrl(target);
        QCOMPARE(link.activate(), !opened.isEmpty());
        // For a refused target this stays empty, which shows that the opener was handed no
        // address. For the others it shows that the link passes on the cleaned address and not the
        // raw text.
        QCOMPARE(handed, opened);
    }

    // The pointer's way from a press to a release; the move starts only past the drag
    // distance, so that a click (or the first of a double click) leaves the pointer alone.
    void aMoveStartsOnlyPastTheDragDistance_data() {
        QTest::addColumn<QList<QPoint>>("way");  // offsets from the press, button held
        QTest::addColumn<bool>("windowManager"); // one that takes the move over
        QTest::addColumn<int>("systemMoves");
        QTest::addColumn<QPoint>("moved"); // by the window itself
        // The drag distance is a setting of the platform, so the rows are built from it. With a
        // distance of 10, the shake ends at (8, 1), which is 9 units away even when both axes are
        // added, and the drag reaches (10, 0).
        const int far = QApplication::startDragDistance();
        QTest::newRow("a click") << QList<QPoint>{} << true << 0 << QPoint();
        QTest::newRow("a shake under the drag distance")
            << QList<QPoint>{{1, 1}, {far - 2, 1}} << true << 0 << QPoint();
        // Two steps lie at or past the distance, yet the window manager is asked once, and the
        // window must not move itself as well.
        QTest::newRow("a drag, moved by the window manager")
            << QList<QPoint>{{1, 0}, {far, 0}, {far + 30, 20}} << true << 1 << QPoint();
        // The refused request still counts as one. The window ends at the full offset from the
        // press, so the stretch covered before the move began is not lost.
        QTest::newRow("a drag, no window manager: the window follows from the press")
            << QList<QPoint>{{far, 0}, {far + 30, 20}} << false << 1 << QPoint(far + 30, 20);
    }
    void aMoveStartsOnlyPastTheDragDistance() {
        QFETCH(QList<QPoint>, way);
        QFETCH(bool, windowManager);
        QFETCH(int, systemMoves);
        QFETCH(QPoint, moved);
        // Without a frame, pos() is also the origin of the window's contents, which the local
        // positions computed below rely on.
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.resize(200, 100);
        window.show();
        int asked = 0;
        shell::WindowMover mover([&](QWindow*) {
            ++asked;
            return windowManager;
        });
        // Read after show(), and the later checks are relative to it, so the test doesn't depend
        // on where the window was placed.
        const QPoint before = window.pos();
        const QPoint pressed = before + QPoint(50, 50);
        // The local position is worked out from the window's place at the time of the call, since
        // the window may have moved between two steps. A move event names no button of its own and
        // carries the held ones separately.
        auto event = [&](QEvent::Type type, const QPoint& global, Qt::MouseButtons held) {
            return QMouseEvent(type, QPointF(global - window.pos()), QPointF(global),
                               type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                               Qt::NoModifier);
        };
        const QMouseEvent press = event(QEvent::MouseButtonPress, pressed, Qt::LeftButton);
        mover.press(&window, &press);
        for (const QPoint& step : way) {
            const QMouseEvent move = event(QEvent::MouseMove, pressed + step, Qt::LeftButton);
            // A step with the button held is reported as handled even while it is still short of
            // the drag distance.
            QVERIFY(mover.move(&window, &move));
        }
        const QPoint end = pressed + (way.isEmpty() ? QPoint() : way.last());
        const QMouseEvent release = event(QEvent::MouseButtonRelease, end, Qt::NoButton);
        QVERIFY(mover.release(&release));
        QCOMPARE(asked, systemMoves);
        QCOMPARE(window.pos(), before + moved);
        // Over: the pointer moving with no button held is no move.
        const QMouseEvent hover = event(QEvent::MouseMove, end + QPoint(40, 40), Qt::NoButton);
        QVERIFY(!mover.move(&window, &hover));
        QCOMPARE(window.pos(), before + moved);
    }

    // Keeping the query is something the caller must ask for: the same target loses its subject
    // under the default. The non-ASCII subject must also come back unchanged.
    void theInstallationsMailLinkKeepsItsSubject() {
        const QString target = u"mailto:author@example.org?subject=丰禾录"_s;
        QCOMPARE(shell::safeLinkTarget(target, shell::MailQuery::Keep)->toString(), target);
        QCOMPARE(shell::safeLinkTarget(target)->toString(), u"mailto:author@example.org"_s);
    }
};

// Supplies a main() with the QApplication that the widgets need.
QTEST_MAIN(TestShellParts)
#include "tst_shellparts.moc"
