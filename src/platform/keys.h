#pragma once

#include <QObject>
#include <QSet>

namespace platform {

// Which keys are held down right now, learnt from the key events the application sees, so
// that a window can test a fixed key table in order: the first key found down decides.
class KeyState : public QObject {
    Q_OBJECT
public:
    explicit KeyState(QObject* parent = nullptr);
    ~KeyState() override;

    bool isDown(int qtKey) const { return m_down.contains(qtKey); }
    void clear() { m_down.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSet<int> m_down;
};

} // namespace platform
