#include "manager/StepProgress.h"

#include "manager/ManagerWindow.h"

#include <QApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace manager {

StepProgress::StepProgress(ManagerWindow& window, QWidget* over, const QString& objectName,
                           const QString& title, const QString& label)
    : m_dialog(new QProgressDialog(label, u"取消"_s, 0, 1000, over ? over : &window)) {
    m_dialog->setObjectName(objectName);
    m_dialog->setAccessibleName(title + u"进度"_s);
    m_dialog->setWindowTitle(title);
    // No other window may start work on the card file while the transaction is open.
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setAutoReset(false);
    m_dialog->setAutoClose(false);
    m_dialog->setMinimumDuration(window.progressDelay());
    if (auto* cancel = m_dialog->findChild<QPushButton*>())
        cancel->setAccessibleName(u"取消"_s);
    if (auto* bar = m_dialog->findChild<QProgressBar*>())
        bar->setAccessibleName(title + u"进度"_s);
    m_dialog->setValue(0);
    m_sinceEvents.start();
}

StepProgress::~StepProgress() {
    QWidget* over = m_dialog->parentWidget();
    delete m_dialog;
    // The keys go back to the tool the step ran from, not to whichever window is left.
    if (over && over->isVisible())
        over->activateWindow();
}

engine::Progress StepProgress::report() {
    return [this](qint64 done, qint64 total) { return tell(done, total); };
}

bool StepProgress::tell(qint64 done, qint64 total) {
    const int value = total > 0 ? int(std::clamp<qint64>(done * 1000 / total, 0, 1000)) : 0;
    // Often enough to draw and to see a click, seldom enough to cost nothing: the first
    // report, the last, each further percent, and every 20 ms between.
    if (m_first || value == 1000 || value >= m_dialog->value() + 10 ||
        m_sinceEvents.elapsed() >= 20) {
        m_first = false;
        if (value != m_dialog->value())
            m_dialog->setValue(value); // a shown modal dialog turns the event loop here
        QApplication::processEvents();
        m_sinceEvents.restart();
    }
    return m_last || !m_dialog->wasCanceled();
}

bool StepProgress::cancelled() const {
    return m_dialog->wasCanceled() && !m_last;
}

void StepProgress::whenCancelled(std::function<void()> cancel) {
    QObject::connect(m_dialog, &QProgressDialog::canceled, m_dialog, std::move(cancel));
}

void StepProgress::lastStep(const QString& label) {
    m_last = true;
    m_dialog->setLabelText(label);
    if (auto* cancel = m_dialog->findChild<QPushButton*>())
        cancel->setEnabled(false);
    QApplication::processEvents();
}

} // namespace manager
