#include "ui/window/control_rules.h"

namespace kv3 {

namespace {

std::string Capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

ControlStates ControlsFor(const ControlInputs& s) {
    ControlStates c;
    const RunState run = s.run;
    const bool idle = run == RunState::Idle;
    const bool runGoing = run == RunState::Running || run == RunState::Paused || run == RunState::SingleLine;
    const bool free = idle && !s.holder;
    const bool transfer = s.holder && s.holder->activity == Activity::Transfer;
    // A Step-run waiting between lines leaves the document to the user.
    const bool stepWaits = s.stepRun && run == RunState::Paused;

    c.run = c.step = (free && s.hasLines) || run == RunState::Paused;
    c.pause = run == RunState::Running;
    c.stop = runGoing;
    c.runLine = free && s.hasLines;

    // Replacing the document under a run, or under a transfer compiled from
    // it, is never offered; a file send or a snippet does not read it.
    c.open = idle && !transfer;
    c.recent = c.open && s.recentStored;
    c.save = c.saveAs = s.hasLines && !transfer && (idle || (s.stepRun && run != RunState::Stopping));

    // Both close and reopen every port: nothing may hold one.
    c.portSetup = c.usbSetup = free;
    c.config = c.portSetup || c.usbSetup;

    c.exportToController = free && s.hasLines;
    // The text export compiles a copy and touches no line.
    c.exportToText = s.hasLines && ((idle && !transfer) || stepWaits);
    c.exportButton = c.exportToController || c.exportToText;

    c.productTree = idle || run == RunState::Stopping;
    c.runListView = idle || run == RunState::Stopping || !s.stepRun;
    c.parameterSurface = idle || run == RunState::Stopping || s.stepRun;
    c.undo = idle;

    c.sendFile = c.sendSnippet = free;
    c.keysToRun = runGoing;
    c.keysToPort = !runGoing;

    if (run == RunState::Stopping) {
        c.closeRefusal = "Not closing while the stopped run finishes its line.";
    } else if (runGoing) {
        LineLease lease;
        lease.activity = run == RunState::SingleLine ? Activity::RunLine : Activity::Run;
        lease.paused = run == RunState::Paused;
        c.closeRefusal = "Not closing while " + LeaseWhat(lease) + ". " + LeaseHowToEnd(lease);
    } else if (s.holder) {
        c.closeRefusal = "Not closing while " + LeaseWhat(*s.holder) + ". " + LeaseHowToEnd(*s.holder);
    }
    if (s.holder && s.holder->activity == Activity::Snippet)
        c.activityStatus = Capitalised(LeaseWhat(*s.holder)) + ". " + LeaseHowToEnd(*s.holder);
    return c;
}

}  // namespace kv3
