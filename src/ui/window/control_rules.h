#pragma once

#include <optional>
#include <string>

#include "engine/activity.h"
#include "engine/run_control.h"

namespace kv3 {

/// What the window's controls depend on: the run, the document, and the
/// activity outside a run that holds a line.
struct ControlInputs {
    RunState run = RunState::Idle;
    /// The run going was started by Step (it leaves Save, Save As, the text
    /// export and the parameters to the user while it waits).
    bool stepRun = false;
    bool hasLines = false;
    bool recentStored = false;
    /// The long activity holding a line other than a run's: a file send, a
    /// snippet, a transfer to the controller, Port Setup or USB I/O Setup.
    std::optional<LineLease> holder;
};

/// Whether each button, menu item and key path of the window can be used.
struct ControlStates {
    bool run = false;
    bool pause = false;
    bool step = false;
    bool stop = false;
    /// A double click or Enter on a run line.
    bool runLine = false;
    /// Open, and anything else that replaces the document (a dropped file).
    bool open = false;
    bool recent = false;
    bool save = false;
    bool saveAs = false;
    /// The Config button, and its two items.
    bool config = false;
    bool portSetup = false;
    bool usbSetup = false;
    /// The Export button, and its two items.
    bool exportButton = false;
    bool exportToController = false;
    bool exportToText = false;
    bool productTree = false;
    bool runListView = false;
    bool parameterSurface = false;
    bool undo = false;
    /// "Send File", F1 and drops start a file send.
    bool sendFile = false;
    /// A snippet's "Send".
    bool sendSnippet = false;
    /// Keys typed anywhere go to the run's KeyRing.
    bool keysToRun = false;
    /// Keys typed in the Terminal or Program box go to their port (the
    /// arbiter still refuses a key whose line another activity holds).
    bool keysToPort = false;
    /// Why the window may not close now; empty when it may.
    std::string closeRefusal;
    /// A standing line for the status bar about the activity; empty for none.
    std::string activityStatus;

    bool operator==(const ControlStates&) const = default;
};

/// The one rule for what is enabled. One long activity goes at a time, so
/// while one holds a line nothing that starts another is enabled; what ends
/// it always is.
ControlStates ControlsFor(const ControlInputs& state);

}  // namespace kv3
