#pragma once

namespace kv3 {

/// What is holding the lines at the moment.
struct SendActivity {
    bool running = false;         ///< a run, a paused run or a single line
    bool fileSending = false;     ///< Send File, a drop or F1
    bool snippetSending = false;  ///< a snippet's "Send"
    bool exporting = false;       ///< "To Zeldor" or "To text file..."
};

/// F1, "Send File" and drops start a file send only when nothing else sends.
/// ("Cancel" on the button of a send in progress is always allowed.)
inline bool MayStartFileSend(const SendActivity& a) {
    return !a.running && !a.fileSending && !a.snippetSending && !a.exporting;
}

/// A snippet's "Send" waits for a run, a file send or another snippet.
inline bool MaySendSnippet(const SendActivity& a) {
    return !a.running && !a.fileSending && !a.snippetSending && !a.exporting;
}

/// "Run" and "Step" stay off while a snippet or a file is being sent, and
/// while an export holds the Runlist Section.
inline bool MayStartRun(const SendActivity& a) { return !a.fileSending && !a.snippetSending && !a.exporting; }

}  // namespace kv3
