#pragma once

#include <QFrame>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "comms/terminal.h"
#include "engine/hex_view.h"

class QButtonGroup;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTextEdit;

namespace kv3 {

class UserPrompts;

/// The "Functions :" frame (Frame3): the mode selector, the Help button and
/// the mode area with its text box (`notebox`), titles and bottom strip. It
/// owns the FunctionMode. Notes and HEX view are served here; the Terminal,
/// Snippet and Program controls are placed and shown per mode, and the
/// sending code connects to them through the accessors.
class FunctionsFrame : public QFrame {
    Q_OBJECT
public:
    /// `buffers` may be null (no terminal texts to show).
    FunctionsFrame(const Document& doc, RunContext& run, Host& host, UserPrompts& prompts, TerminalBuffers* buffers,
                   QWidget* parent = nullptr);

    FunctionMode mode() const { return m_mode; }

    /// The run list's selection, (Row, RowSel) in either order, read by the
    /// HEX view. Without one the HEX view shows no lines.
    void setSelectedRange(std::function<std::pair<int, int>()> range) { m_range = std::move(range); }
    /// Whether a run (or a single line) is going on: the HEX view is then not
    /// computed, since that would run lines inside the run. Without one, only
    /// BusyFlag tells.
    void setRunGoing(std::function<bool()> running) { m_running = std::move(running); }
    /// The menu the Help button opens at the mouse.
    void setHelpMenu(QMenu* menu) { m_helpMenu = menu; }

    /// The XOR or Sum of the device lines of a range in a message box.
    void ShowChecksum(int row, int rowSel, ChecksumKind kind);

    QTextEdit* notebox() const { return m_notebox; }
    QLabel* lengthLabel() const { return m_length; }
    QPushButton* sendFileButton() const { return m_sendFile; }
    QProgressBar* progressBar() const { return m_progress; }
    QPushButton* snippetOpenButton() const { return m_snippetOpen; }
    QPushButton* snippetSaveButton() const { return m_snippetSave; }
    QPushButton* snippetClearButton() const { return m_snippetClear; }
    QLabel* snippetLabel() const { return m_snippetLabel; }
    /// The empty area the snippet table is built in (shown in Snippet mode).
    QWidget* snippetArea() const { return m_snippetArea; }

public slots:
    /// The click on a mode's option: prepares the text box, sets the title
    /// and lines, makes `mode` current and lays the frame out. Selecting the
    /// mode read from the settings at start-up goes through here too.
    void SelectFunctionMode(kv3::FunctionMode mode);
    /// Lays the frame out for the current mode and renders its content again
    /// (the notes in Notes mode, the HEX view in HEX view mode while no run
    /// is going on). The main window's layout calls it every time.
    void showbox();
    /// After an edit or a selection change, and when a run has ended: the HEX
    /// view again, in HEX view mode while no run is going on; otherwise nothing.
    void refreshHexView();
    /// The bytes of the selected range as HEX text, with their length. A file
    /// that cannot be read is told in the text, with its path and the reason.
    void ShowHexView();
    /// In Terminal mode, the focus back to the terminal's text box (after
    /// the monitors' HEX, ASCII or CLEAR).
    void focusTerminal();

signals:
    void modeChanged(kv3::FunctionMode mode);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void applyLayout();
    /// The five mode options in a row from `first`'s place, up to `helpLeft`.
    void placeModeOptions(const QRect& first, int helpLeft);
    void renderNotes();
    void renderBuffer(const std::string& text);
    void applyModeTexts(FunctionMode mode);
    bool runGoing() const;

    const Document& m_doc;
    RunContext& m_run;
    Host& m_host;
    UserPrompts& m_prompts;
    TerminalBuffers* m_buffers;
    std::function<std::pair<int, int>()> m_range;
    std::function<bool()> m_running;
    QMenu* m_helpMenu = nullptr;
    FunctionMode m_mode = FunctionMode::Notes;
    std::optional<std::string> m_renderedNotes;  // the notes the box shows, if it shows them

    QWidget* m_titleStrip = nullptr;
    QLabel* m_caption = nullptr;
    std::array<QRadioButton*, 5> m_modeOptions{};
    QButtonGroup* m_modeGroup = nullptr;
    QPushButton* m_help = nullptr;
    QWidget* m_panel = nullptr;
    QTextEdit* m_notebox = nullptr;
    QWidget* m_bottomStrip = nullptr;
    QLabel* m_length = nullptr;
    QPushButton* m_sendFile = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_snippetOpen = nullptr;
    QPushButton* m_snippetSave = nullptr;
    QPushButton* m_snippetClear = nullptr;
    QLabel* m_snippetLabel = nullptr;
    std::array<QLabel*, 4> m_titleAndLines{};
    QWidget* m_snippetArea = nullptr;
};

}  // namespace kv3
