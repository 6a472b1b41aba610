/*
 * Grants and tracks leases on the serial lines, and signals the window when a lease it shows
 * changes. acquire checks the new activity against every held lease and refuses on the first
 * clash. A granted lease is appended to m_leases, so current() is the newest one. cancel, portLost
 * and leaseChanged only mark a lease and announce it; release removes it.
 */
#include "comms/line_arbiter.h"

#include <algorithm>

namespace kv3 {

Lease LineArbiter::acquire(Activity activity, std::int16_t portNumber, const std::string& device,
                           const std::string& label, std::string* refusal) {
    Lease blocker;
    for (const Lease& held : m_leases) {
        // A clash arises when either side holds all lines, when both are long activities, or when
        // both name the same port. A port of -1 can clash only through the first two rules.
        const bool clash = HoldsAllLines(held->activity) || HoldsAllLines(activity) ||
                           (IsLongActivity(activity) && IsLongActivity(held->activity)) ||
                           (portNumber >= 0 && held->portNumber == portNumber);
        if (clash) {
            blocker = held;
            break;
        }
    }
    if (blocker) {
        if (refusal) *refusal = DescribeLease(*blocker);
        return nullptr;
    }
    auto lease = std::make_shared<LineLease>();
    lease->activity = activity;
    // An all-lines lease stores -1, so holderOf and portLost never match it to a single port.
    lease->portNumber = HoldsAllLines(activity) ? std::int16_t{-1} : portNumber;
    lease->device = device;
    lease->label = label;
    m_leases.push_back(lease);
    announce(lease);
    return lease;
}

void LineArbiter::release(const Lease& lease) {
    const auto it = std::find(m_leases.begin(), m_leases.end(), lease);
    if (it == m_leases.end()) return;
    m_leases.erase(it);
    announce(lease);
}

Lease LineArbiter::longActivity() const {
    for (const Lease& held : m_leases)
        if (IsLongActivity(held->activity)) return held;
    return nullptr;
}

Lease LineArbiter::holderOf(std::int16_t portNumber) const {
    if (portNumber < 0) return nullptr;
    for (const Lease& held : m_leases)
        if (held->portNumber == portNumber) return held;
    return nullptr;
}

void LineArbiter::cancel(const Lease& lease) {
    // A lease already cancelled is left alone, so a repeated Stop or Esc announces only once.
    if (!lease || lease->cancelled) return;
    lease->cancelled = true;
    announce(lease);
}

void LineArbiter::portLost(std::int16_t portNumber, const std::string& device) {
    for (const Lease& held : m_leases) {
        if (held->portNumber != portNumber || held->lost) continue;
        held->lost = true;
        // A reason set earlier is kept; the unplug only fills in an empty one.
        if (held->endReason.empty()) held->endReason = device + " was unplugged";
        announce(held);
    }
}

void LineArbiter::leaseChanged(const Lease& lease) { announce(lease); }

void LineArbiter::announce(const Lease& lease) {
    // Keys come and go with every keystroke and change nothing the window shows.
    if (lease && lease->activity == Activity::Key) return;
    emit activityChanged();
}

}  // namespace kv3
