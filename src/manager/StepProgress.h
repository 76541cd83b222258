#pragma once

#include "engine/Record.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>

class QProgressDialog;
class QWidget;

namespace manager {

class ManagerWindow;

// The progress of a long step that runs on the window's thread (Qt's SQL connection belongs
// to it): a dialog over the tool, shown once the step has run a moment, with 取消. Every
// window waits meanwhile, since the step holds the card file's transaction open. The
// callback turns the event loop, so that the windows stay drawn and a cancel is seen.
class StepProgress {
public:
    StepProgress(ManagerWindow& window, QWidget* over, const QString& objectName,
                 const QString& title, const QString& label);
    ~StepProgress();
    StepProgress(const StepProgress&) = delete;
    StepProgress& operator=(const StepProgress&) = delete;

    // For the work: done out of total; false once the person cancelled.
    engine::Progress report();
    bool cancelled() const;
    // Called on the window's thread when 取消 is clicked, for work that runs elsewhere.
    void whenCancelled(std::function<void()> cancel);
    // From here the step can no longer be taken back: 取消 is greyed and the label says why.
    void lastStep(const QString& label);

private:
    bool tell(qint64 done, qint64 total);

    QProgressDialog* m_dialog;
    QElapsedTimer m_sinceEvents;
    bool m_first = true;
    bool m_last = false;
};

} // namespace manager
