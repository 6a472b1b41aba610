#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kv3 {

struct ReceiveRings;

enum class LineBreakState : std::uint8_t { None = 0, AfterCr = 1, AfterLf = 2 };

/// One monitor window (transmit or receive) without its widget: the history
/// as raw bytes, the HEX/ASCII rendering with its line-break state, the help
/// text and the line-error messages at the top. The window text is never
/// stored; it is rendered from the bytes on demand, so a widget can ask for
/// only the part it shows.
///
/// Rendered text is Latin-1 (one char per byte, bytes 128..255 as their
/// Latin-1 characters); a line break is "\n".
class MonitorHistory {
public:
    enum class Kind : std::uint8_t { Transmit, Receive };

    /// What a widget must do after an operation.
    enum class Change : std::uint8_t {
        Appended,   // add `text` at the end
        Prepended,  // add `text` at the top (a line error)
        Reset,      // replace everything with text()
    };
    std::function<void(Change change, const std::string& text)> onChanged;

    explicit MonitorHistory(Kind kind) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    const std::string& history() const { return m_history; }
    bool hexMode() const { return m_hexMode; }
    bool viewEnabled() const { return m_viewEnabled; }
    bool helpShowing() const { return m_helpShowing; }
    LineBreakState lineBreakState() const { return m_state; }

    /// "When this transmit window is enabled ..." / "When this receive ...".
    static const char* HelpText(Kind kind);
    /// "View Transmit Data" / "View Receive Data".
    static const char* ViewCaption(Kind kind);

    /// Shows the help text (CR LF CR LF + text; centred, grey, not bold).
    void SetMonitorHelp();
    /// Appends a byte to the history and, when the view is ticked, shows it
    /// at the end of the window (AppendToMonitor).
    void record(std::uint8_t byte);
    /// Rebuilds the window from the whole history.
    void RenderMonitor();
    /// Empties history and window; help and line-break state stay as they are.
    void clear();
    /// Ticking renders the window again; unticking only stops updates.
    void setViewEnabled(bool ticked);
    /// Sets HEX (true) or ASCII and renders the window.
    void setHexMode(bool hex);
    /// Sets the mode without rendering (settings read at start-up).
    void presetHexMode(bool hex) { m_hexMode = hex; }
    /// Puts a line-error text on a line of its own, after an empty line, at the
    /// top of the window. It is not history and is gone after the next render.
    void insertLineError(const std::string& text);

    /// The whole window text.
    std::string text() const;
    /// The bytes of the history that the window shows.
    std::size_t shownBytes() const { return m_shownEnd - m_shownBegin; }

    /// The shown data as lines (ASCII: one per line break; HEX: one line),
    /// without the help text and messages above them. Cheap for any window of
    /// a large history: line starts are indexed as bytes arrive.
    std::size_t lineCount() const;
    std::string lines(std::size_t first, std::size_t count) const;
    /// HEX text of `count` shown bytes from shown byte `first` ("41 42 ").
    std::string hexText(std::size_t first, std::size_t count) const;

    /// The window shows history()[shownBegin(), shownEnd()), rendered from
    /// startState(), below messages() (the line errors, "\n" + text + "\n"
    /// each, newest first) and, while helpInWindow(), only the help text.
    /// A view that paints part of the window reads these.
    std::size_t shownBegin() const { return m_shownBegin; }
    std::size_t shownEnd() const { return m_shownEnd; }
    LineBreakState startState() const { return m_startState; }
    const std::string& messages() const { return m_messages; }
    bool helpInWindow() const { return m_helpInWindow; }
    /// Renders history()[from, to) in the current mode, starting in `state`;
    /// returns the state after the last byte.
    LineBreakState render(std::size_t from, std::size_t to, LineBreakState state, std::string& out) const {
        return renderRange(from, to, state, out);
    }
    /// One byte in ASCII mode: appends what it shows to `out` (nothing, its
    /// character, or "\n" for the second byte of a CR LF or LF CR pair) and
    /// returns whether it completed a line break.
    static bool AsciiStep(std::uint8_t byte, LineBreakState& state, std::string& out);

private:
    void leaveHelp();
    void AppendToMonitor(std::uint8_t byte);
    void rebuildLineIndex();
    LineBreakState renderRange(std::size_t from, std::size_t to, LineBreakState state, std::string& out) const;
    void notify(Change change, const std::string& text);

    Kind m_kind;
    std::string m_history;
    bool m_hexMode = false;
    bool m_viewEnabled = true;
    bool m_helpShowing = false;
    bool m_helpInWindow = false;
    LineBreakState m_state = LineBreakState::None;
    // The window shows history[m_shownBegin, m_shownEnd) rendered from m_startState.
    std::size_t m_shownBegin = 0;
    std::size_t m_shownEnd = 0;
    LineBreakState m_startState = LineBreakState::None;
    std::vector<std::size_t> m_lineStarts{0};  // ASCII: history index where each shown line begins
    std::string m_messages;                    // line errors at the top
};

/// A tx/rx indicator: lit for 6 ticks of 20 ms after the last byte.
struct Indicator {
    std::int16_t countdown = 0;
    bool lit() const { return countdown > 0; }
    /// Lights it for 6 more ticks; true when it was dark before.
    bool light() {
        const bool wasDark = countdown <= 0;
        countdown = 6;
        return wasDark;
    }
    /// One 20 ms tick; true when the indicator has just gone out.
    bool tick() {
        if (countdown <= 0) return false;
        return --countdown == 0;
    }
};

/// Both monitor windows, their indicators and the 20 ms drain of the
/// receive ring.
class MonitorModel {
public:
    MonitorHistory tx{MonitorHistory::Kind::Transmit};
    MonitorHistory rx{MonitorHistory::Kind::Receive};
    Indicator TxIndicator;
    Indicator RxIndicator;
    /// An indicator went from dark to lit: show its "on" picture (true = transmit).
    std::function<void(bool transmit)> onIndicatorOn;
    /// An indicator went out: show its "off" picture (true = transmit).
    std::function<void(bool transmit)> onIndicatorOff;
    /// A port went away by itself (unplugged, failed): when it is the Runlist
    /// Section's port, the indicators show their "disabled" pictures.
    std::function<void(int portNumber)> onPortLost;
    /// A lost port was opened again: the indicators may show "off" again.
    std::function<void(int portNumber)> onPortFound;

    /// Lights an indicator, raising onIndicatorOn when it was dark.
    void lightTx() { light(TxIndicator, true); }
    void lightRx() { light(RxIndicator, false); }
    /// Raise onPortLost / onPortFound (the transport calls these).
    void portLost(int portNumber) {
        if (onPortLost) onPortLost(portNumber);
    }
    void portFound(int portNumber) {
        if (onPortFound) onPortFound(portNumber);
    }

    /// Help texts into both windows (last step of start-up).
    void SetMonitorHelp() {
        tx.SetMonitorHelp();
        rx.SetMonitorHelp();
    }
    /// The 20 ms tick: counts the indicators down and moves every unread byte
    /// of MonitorRxRing into the receive history (and window when ticked).
    void DrainReceiveRing(ReceiveRings& rings);
    /// Moves every unread byte of MonitorRxRing into the receive history (and
    /// window when ticked): the tick's second half, and what the transport
    /// does before the ring would overwrite bytes not yet shown.
    void takeReceived(ReceiveRings& rings);
    /// Echo of one sent byte, unless suppressed or the transmit view is off.
    void echoSent(std::uint8_t byte, bool echoSuppressed);

private:
    void light(Indicator& indicator, bool transmit) {
        if (indicator.light() && onIndicatorOn) onIndicatorOn(transmit);
    }
};

}  // namespace kv3
