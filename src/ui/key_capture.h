#pragma once

#include <QObject>

namespace kv3 {

struct Session;

/// While a run (or a snippet send) holds BusyFlag, every key typed in the
/// program goes into the KeyRing and reaches no control and no shortcut.
/// Keys meant for a modal box shown during the run still reach it.
class KeyCapture : public QObject {
    Q_OBJECT
public:
    explicit KeyCapture(Session& session, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Session& m_session;
};

}  // namespace kv3
