#pragma once

#include <QFrame>

#include "comms/monitor_history.h"

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace kv3 {

class MonitorView;

/// A monitor frame: "View Transmit Data" (Frame5) or "View Receive Data"
/// (Frame6). Its strip holds the view box, the HEX and ASCII options and
/// "CLEAR"; below it the MonitorView (`txbox` / `rxbox`).
class MonitorFrame : public QFrame {
    Q_OBJECT
public:
    explicit MonitorFrame(MonitorHistory& window, QWidget* parent = nullptr);

    MonitorView* view() const { return m_view; }
    QCheckBox* viewBox() const { return m_viewBox; }
    QRadioButton* hexOption() const { return m_hex; }
    QRadioButton* asciiOption() const { return m_ascii; }
    QPushButton* clearButton() const { return m_clear; }

    /// Selects the option of the window's mode (read from the settings)
    /// without rendering the window again; every layout does it too.
    void syncOptions();

signals:
    /// The user chose HEX or ASCII, or cleared the window: Terminal mode
    /// gives the focus back to its text box.
    void used();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MonitorHistory& m_window;
    QWidget* m_strip = nullptr;
    QCheckBox* m_viewBox = nullptr;
    QRadioButton* m_hex = nullptr;
    QRadioButton* m_ascii = nullptr;
    QPushButton* m_clear = nullptr;
    MonitorView* m_view = nullptr;
};

}  // namespace kv3
