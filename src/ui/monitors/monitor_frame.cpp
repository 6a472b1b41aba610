/*
 * Builds one monitor panel around a MonitorHistory: a coloured strip holding the view tick box, a
 * HEX/ASCII option pair and a CLEAR button, with a MonitorView filling the space below. User
 * clicks write straight into the history, and choosing HEX or ASCII or clearing also emits used().
 * Every resize re-reads the history's mode into the options, then lays the children out by running
 * ComputeMonitorFrame in twips and converting each rectangle back to pixels.
 */
#include "ui/monitors/monitor_frame.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>

#include "ui/common/colours.h"
#include "ui/functions/functions_layout.h"
#include "ui/monitors/monitor_view.h"
#include "ui/window/strip_frame.h"

namespace kv3 {

MonitorFrame::MonitorFrame(MonitorHistory& window, QWidget* parent) : QFrame(parent), m_window(window) {
    // Transmit or receive only changes object names and the caption; the layout and behaviour are
    // the same for both kinds.
    const bool transmit = window.kind() == MonitorHistory::Kind::Transmit;
    const QString caption = QString::fromLatin1(MonitorHistory::ViewCaption(window.kind()));
    setObjectName(transmit ? QStringLiteral("Frame5") : QStringLiteral("Frame6"));
    setAccessibleName(caption);
    colours::StyleFrame(this);
    setFont(WindowFont(false));

    m_strip = new QWidget(this);
    m_strip->setObjectName(transmit ? QStringLiteral("Shape7") : QStringLiteral("Shape8"));
    colours::Fill(m_strip, QColor::fromRgb(colours::kStrip));

    m_viewBox = new QCheckBox(caption, this);
    m_viewBox->setObjectName(transmit ? QStringLiteral("chkTXfill") : QStringLiteral("chkRXfill"));
    m_viewBox->setAccessibleName(caption);
    QFont bold = m_viewBox->font();
    bold.setBold(true);
    m_viewBox->setFont(bold);
    m_viewBox->setChecked(window.viewEnabled());

    m_hex = new QRadioButton(QStringLiteral("HEX"), this);
    m_hex->setObjectName(transmit ? QStringLiteral("Option1") : QStringLiteral("Option3"));
    m_hex->setAccessibleName(QStringLiteral("HEX"));
    m_ascii = new QRadioButton(QStringLiteral("ASCII"), this);
    m_ascii->setObjectName(transmit ? QStringLiteral("Option2") : QStringLiteral("Option4"));
    m_ascii->setAccessibleName(QStringLiteral("ASCII"));
    // In an exclusive group, checking one option unchecks the other. Id 1 is HEX and id 0 is
    // ASCII, which the idClicked handler tests as id == 1, so the ids and that test must change
    // together.
    auto* group = new QButtonGroup(this);
    group->addButton(m_hex, 1);
    group->addButton(m_ascii, 0);

    m_clear = new QPushButton(QStringLiteral("CLEAR"), this);
    m_clear->setObjectName(transmit ? QStringLiteral("Txclr") : QStringLiteral("Rxclr"));
    m_clear->setAccessibleName(QStringLiteral("CLEAR"));

    m_view = new MonitorView(window, this);
    // Runs before any connection exists, and setChecked emits no clicked or idClicked, so building
    // the frame writes nothing back into the history.
    syncOptions();

    // Connected to clicked rather than toggled, so syncOptions' programmatic setChecked never
    // reaches setViewEnabled.
    connect(m_viewBox, &QCheckBox::clicked, this, [this](bool ticked) { m_window.setViewEnabled(ticked); });
    // Clicks only: selecting the option from the settings must not render the window.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        m_window.setHexMode(id == 1);
        emit used();
    });
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_window.clear();
        // Without flush the view would keep showing the cleared data until its next timer tick;
        // flush stops the timer and re-indexes at once.
        m_view->flush();
        emit used();
    });
}

void MonitorFrame::syncOptions() {
    (m_window.hexMode() ? m_hex : m_ascii)->setChecked(true);
    m_viewBox->setChecked(m_window.viewEnabled());
}

void MonitorFrame::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // Runs on every layout so the options follow a mode that changed in the settings without a
    // click.
    syncOptions();
    // The layout is computed in twips, so the pixel size is scaled up to twips and each rectangle
    // is converted back with TwipsToPixels.
    const MonitorFrameLayout l = ComputeMonitorFrame(width() * kTwipsPerPixel, height() * kTwipsPerPixel);
    m_strip->setGeometry(TwipsToPixels(l.strip));
    m_viewBox->setGeometry(TwipsToPixels(l.viewBox));
    m_hex->setGeometry(TwipsToPixels(l.hexOption));
    m_ascii->setGeometry(TwipsToPixels(l.asciiOption));
    m_clear->setGeometry(TwipsToPixels(l.clear));
    m_view->setGeometry(TwipsToPixels(l.box));
}

}  // namespace kv3
