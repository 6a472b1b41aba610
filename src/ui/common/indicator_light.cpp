/*
 * A label that shows one of six resource pictures, transmit or receive crossed with on, off and
 * disabled. The pictures are registered once on first use. follow starts a 20 ms poll of the
 * indicator, and setAvailable can force the disabled picture. poll maps both to a state, and
 * setState changes the pixmap and accessible description only when the state changes.
 */
#include "ui/common/indicator_light.h"

#include "comms/monitor_history.h"

// The pictures live in this static library; the program must register them.
static void InitIndicatorPictures() { Q_INIT_RESOURCE(indicators); }

namespace kv3 {

QPixmap IndicatorLight::picture(Kind kind, State state) {
    // The static local runs the registration once, before the first pixmap is loaded from the
    // resources.
    static const bool registered = [] {
        InitIndicatorPictures();
        return true;
    }();
    Q_UNUSED(registered);
    const QString prefix = kind == Kind::Transmit ? QStringLiteral("tx") : QStringLiteral("rx");
    const QString suffix = state == State::On    ? QStringLiteral("on")
                           : state == State::Off ? QStringLiteral("off")
                                                 : QStringLiteral("dis");
    // Receive and Disabled give ":/indicators/rx_dis.png".
    return QPixmap(QStringLiteral(":/indicators/%1_%2.png").arg(prefix, suffix));
}

IndicatorLight::IndicatorLight(Kind kind, QWidget* parent) : QLabel(parent), m_kind(kind) {
    setObjectName(kind == Kind::Transmit ? QStringLiteral("TxIndicator") : QStringLiteral("RxIndicator"));
    setAccessibleName(kind == Kind::Transmit ? QStringLiteral("Transmit") : QStringLiteral("Receive"));
    setPixmap(picture(m_kind, m_state));
    // Matches the Disabled default of m_state; the timer runs only once follow gets an indicator.
    setAccessibleDescription(QStringLiteral("disabled"));
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &IndicatorLight::poll);
}

void IndicatorLight::setState(State state) {
    // Skips reloading the pixmap on each 20 ms tick when nothing changed.
    if (state == m_state) return;
    m_state = state;
    setPixmap(picture(m_kind, m_state));
    setAccessibleDescription(state == State::On    ? QStringLiteral("on")
                             : state == State::Off ? QStringLiteral("off")
                                                   : QStringLiteral("disabled"));
}

void IndicatorLight::follow(const Indicator* indicator) {
    m_indicator = indicator;
    if (m_indicator)
        m_timer.start();
    else
        m_timer.stop();
    // Polls at once, so the picture reflects the new indicator without waiting for a tick.
    poll();
}

void IndicatorLight::setAvailable(bool available) {
    m_available = available;
    poll();
}

void IndicatorLight::poll() {
    // Unavailable overrides lit; with no indicator the light shows Off.
    if (!m_available)
        setState(State::Disabled);
    else
        setState(m_indicator && m_indicator->lit() ? State::On : State::Off);
}

}  // namespace kv3
