#pragma once

#include <QObject>

namespace kv3 {

struct ReceiveRings;
struct RunContext;

/// While a run (or a snippet send) holds BusyFlag, every key typed in the
/// program goes into the KeyRing and reaches no control and no shortcut.
/// Keys meant for a modal box shown during the run still reach it.
class KeyCapture : public QObject {
    Q_OBJECT
public:
    KeyCapture(const RunContext& run, ReceiveRings& rings, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const RunContext& m_run;
    ReceiveRings& m_rings;
};

}  // namespace kv3
