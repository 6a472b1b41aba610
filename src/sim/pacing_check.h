#pragma once

#include <cstdint>
#include <optional>

namespace kv3 {

/// Proves bytes that came sooner after each other than a minimum gap allows.
///
/// A receiver cannot see when a byte was sent, only that it was not there at
/// one read and was there at the next. So every chunk of bytes comes with
/// bounds: sent after `notBeforeUs` (the previous read) and by `atUs` (this
/// read). A finding is reported only when those bounds prove it: n bytes paced
/// correctly need (n - 1) gaps, so n bytes inside a shorter span broke the
/// pacing. A slow reader therefore never accuses a correct sender, while a
/// sender that is too fast is caught after a few bytes at most. `toleranceUs`
/// absorbs the uneven delivery of a pseudo-terminal.
class PacingCheck {
public:
    PacingCheck(std::int64_t minGapUs, std::int64_t toleranceUs) : m_gapUs(minGapUs), m_toleranceUs(toleranceUs) {}

    struct Finding {
        /// 0-based index of the first byte of the too-fast run, and its length.
        std::int64_t firstByte = 0;
        std::int64_t count = 0;
        /// The longest the run can have taken, and what it needed.
        std::int64_t spanUs = 0;
        std::int64_t neededUs = 0;
    };

    /// A chunk of `count` bytes sent after `notBeforeUs` and received by `atUs`.
    /// After a finding, the next one is looked for from the chunk's last byte on.
    std::optional<Finding> arrived(std::int64_t count, std::int64_t notBeforeUs, std::int64_t atUs);

    /// Forgets every earlier byte.
    void reset();
    std::int64_t bytesSeen() const { return m_total; }

private:
    std::int64_t m_gapUs;
    std::int64_t m_toleranceUs;
    std::int64_t m_total = 0;
    bool m_haveStart = false;
    // The window start that is hardest on later bytes: its lower time bound
    // minus one gap per byte before it, and which byte it is.
    std::int64_t m_bestKey = 0;
    std::int64_t m_bestLoUs = 0;
    std::int64_t m_bestFirst = 0;
};

}  // namespace kv3
