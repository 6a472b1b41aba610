#pragma once

#include <QDialog>
#include <QUrl>

#include <array>
#include <functional>
#include <vector>

#include "comms/port_setup.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace kv3 {

class PortCatalogue;
class SerialTransport;
class UserPrompts;

/// What the Port Setup dialog did, for its owner to act on.
struct PortSetupResult {
    /// Closed (by "Done", Esc or the close box, which all do the same): every
    /// Section took the port ticked in its column.
    bool done = false;
    /// Ports assigned at Done that did not open (their sends fail).
    std::vector<UnopenedPort> unopened;
};

/// The Port Setup dialog (`frmPorts`): one row per port of the PortTable with
/// its connection and delay lists and a tick box per Section, and the "Off"
/// row last. Port choices take effect at once; the ticks take effect when
/// the dialog closes, whichever way: "Done", Esc and the close box all apply
/// them. A port that does not open again with a new choice is reported at
/// once. Opening it scans the ports (PortSetup::scan). With more than nine
/// ports every port is listed and the table scrolls.
class PortSetupDialog : public QDialog {
    Q_OBJECT
public:
    PortSetupDialog(SerialTransport& transport, PortCatalogue& catalogue, UserPrompts& prompts,
                    QWidget* parent = nullptr);
    ~PortSetupDialog() override;

    const PortSetupResult& result() const { return m_result; }
    /// The page "Help" opens.
    void setHelpUrl(const QUrl& url) { m_helpUrl = url; }
    /// Shows the USB I/O Setup dialog and returns when it closes ("Setup USB
    /// I/O Device"); without it the button is disabled.
    void setUsbSetup(std::function<void()> usbSetup);

    QTableWidget* table() const { return m_table; }
    /// The connection list (`Combo1`), delay list (`Combo2`) and a Section's
    /// tick box of a table row (0-based; the Off row has only tick boxes).
    QComboBox* connectionList(int row) const;
    QComboBox* delayList(int row) const;
    QCheckBox* tickBox(int row, Section section) const;
    /// The table row of the Off tick boxes.
    int offRow() const;

    /// Table geometry in twips: the header row, the other rows and the columns
    /// (a column is made wider when its texts do not fit the font).
    static constexpr int kHeaderHeight = 300;
    static constexpr int kRowHeight = 420;
    /// Rows shown without scrolling: nine ports and the Off row.
    static constexpr int kShownRows = 10;
    /// Com, Device, Output, Connection, Delay, Runlist, Terminal, Snippet, Program.
    static constexpr std::array<int, 9> kColumnWidths{480, 2400, 660, 2265, 840, 660, 840, 750, 825};
    static constexpr int kFirstSectionColumn = 5;

public slots:
    /// "Refresh Ports": rescans with the busy pointer and fills the table again.
    void refreshPorts();
    /// "Add device...": asks for a device path that no scan finds and keeps it
    /// in the "extraports" setting.
    void addDevice();
    /// "Remove device": forgets the extra device of the current row.
    void removeDevice();
    /// "Done": applies the ticks and closes.
    void finish();
    /// "Why?": the full reason, with the fix, why the selected row's port
    /// does not open (or, on another row, the ports not listed because they
    /// do not open).
    void showWhy();
    /// Esc and the close box: the same as "Done".
    void reject() override;

private:
    struct Row {
        QComboBox* connection = nullptr;
        QComboBox* delay = nullptr;
        std::array<QCheckBox*, 4> ticks{};
    };

    void buildTable();
    void fillRows();
    void fillPortRow(int row, int entry);
    /// The row's present colour, connecting or failure text and enabled
    /// lists, from the port as it is now.
    void showPortState(int row, int entry);
    void portStateChanged();
    void addedUrlFailed(const QString& url, const PortDiagnosis& failure);
    void fillTicks();
    void fitSize();
    void updateRemoveButton();
    void updateWhy();
    QString whyText() const;
    QWidget* makeTickCell(int row, Section section, QCheckBox** box);
    void tickClicked(int row, Section section);
    void reopenFailed(const UnopenedPort& port);
    int entryOfRow(int row) const;
    bool isStoredExtra(int entry) const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    SerialTransport& m_transport;
    PortCatalogue& m_catalogue;
    UserPrompts& m_prompts;
    PortSetup m_setup;
    PortSetupResult m_result;
    QUrl m_helpUrl;
    std::function<void()> m_usbSetup;
    bool m_filling = false;
    int m_portStateListener = 0;
    // An address added just now whose connect is still under way.
    QString m_addedUrl;
    bool m_finished = false;

    QTableWidget* m_table = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_usbButton = nullptr;
    QPushButton* m_addDevice = nullptr;
    QPushButton* m_removeDevice = nullptr;
    QPushButton* m_why = nullptr;
    QLabel* m_unopened = nullptr;
    QPushButton* m_help = nullptr;
    QPushButton* m_done = nullptr;
    std::vector<Row> m_rows;
    std::array<int, 9> m_columnWidths{};  // pixels
};

}  // namespace kv3
