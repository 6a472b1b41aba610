#pragma once

#include <QLabel>
#include <QPixmap>
#include <QTimer>

namespace kv3 {

struct Indicator;

/// The transmit or receive indicator picture (`TxIndicator`, `RxIndicator`)
/// for the run list's bottom strip: `tx_on`/`tx_off`/`tx_dis` and the `rx_`
/// ones. It shows "on" while its Indicator is lit, "off" otherwise, and the
/// disabled picture while the Runlist Section has no port.
class IndicatorLight : public QLabel {
    Q_OBJECT
public:
    enum class Kind { Transmit, Receive };
    enum class State { On, Off, Disabled };

    explicit IndicatorLight(Kind kind, QWidget* parent = nullptr);

    static QPixmap picture(Kind kind, State state);

    State state() const { return m_state; }
    void setState(State state);
    /// Watches an indicator on a 20 ms tick (lit: on, else off). Null stops watching.
    void follow(const Indicator* indicator);
    /// Whether the Runlist Section has a port; without one the light is disabled.
    void setAvailable(bool available);

private:
    void poll();

    Kind m_kind;
    State m_state = State::Disabled;
    const Indicator* m_indicator = nullptr;
    bool m_available = false;
    QTimer m_timer;
};

}  // namespace kv3
