#pragma once

#include "data/History.h"

#include <QtGlobal>

#include <functional>

namespace manager {

class ManagerWindow;

// 文件 → 撤销导入 of the card file's last import, the one the person was asked about (action):
// on a thread with a connection of its own, in steps, with the window's progress dialog; 取消
// rolls the whole undo back. cancelled says that the person cancelled it (and nothing changed).
data::HistoryResult undoLastImport(ManagerWindow& window, qint64 action, bool* cancelled);

// For tests: cards per step, and a call on the worker after each step before it looks for a
// cancel (it may wait there until the test has clicked 取消). Null: none.
struct UndoImportSteps {
    static inline qsizetype cards = 5000;
    static inline std::function<void(qint64 done, qint64 total)> afterStep;
};

} // namespace manager
