/*
 * Builds the busy message for a line lease: LeaseWhat says what holds the line, LeaseHowToEnd says
 * how the user ends it, and DescribeLease joins the two.
 */
#include "engine/activity.h"

namespace kv3 {

std::string LeaseWhat(const LineLease& lease) {
    // Each suffix stays empty when the lease has no device or no label, so the text reads "a run
    // is going" with no dangling "on".
    const std::string on = lease.device.empty() ? std::string() : " on " + lease.device;
    const std::string named = lease.label.empty() ? std::string() : " \"" + lease.label + "\"";
    switch (lease.activity) {
    case Activity::Run: return (lease.paused ? "a paused run holds the line" : "a run is going") + on;
    case Activity::RunLine: return "a run line is being sent" + on;
    case Activity::Snippet:
        return "snippet" + named + (lease.waitingForCts ? " is waiting for CTS" : " is being sent") + on;
    case Activity::FileSend: return "a file is being sent" + on;
    case Activity::Transfer: return "a program is being sent to the controller" + on;
    // The setup activities hold every line, so no single device is named.
    case Activity::UsbSetup: return "USB I/O Setup holds the ports";
    case Activity::PortSetup: return "Port Setup holds the ports";
    case Activity::Key: return "a typed key is being sent" + on;
    }
    // Reached only for a value outside the enumerators, and gives an empty text.
    return {};
}

std::string LeaseHowToEnd(const LineLease& lease) {
    switch (lease.activity) {
    case Activity::Run: return "Press Stop to end it.";
    case Activity::RunLine: return "Wait for it, or press Stop.";
    case Activity::Snippet: return "Press Esc to end it.";
    case Activity::FileSend:
    case Activity::Transfer: return "Press Esc or Cancel to end it.";
    case Activity::UsbSetup:
    case Activity::PortSetup: return "Close it first.";
    case Activity::Key: return "Try again.";
    }
    return {};
}

std::string DescribeLease(const LineLease& lease) { return "Busy: " + LeaseWhat(lease) + ". " + LeaseHowToEnd(lease); }

}  // namespace kv3
