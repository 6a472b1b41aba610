#include "sim/pacing_check.h"

namespace kv3 {

void PacingCheck::reset() {
    m_total = 0;
    m_haveStart = false;
}

std::optional<PacingCheck::Finding> PacingCheck::arrived(std::int64_t count, std::int64_t notBeforeUs,
                                                         std::int64_t atUs) {
    if (count <= 0) return std::nullopt;
    // Windows starting at this chunk's first byte.
    const std::int64_t key = notBeforeUs - m_gapUs * m_total;
    if (!m_haveStart || key > m_bestKey) {
        m_haveStart = true;
        m_bestKey = key;
        m_bestLoUs = notBeforeUs;
        m_bestFirst = m_total;
    }
    m_total += count;
    // n bytes from m_bestFirst to the last one need (n - 1) gaps within atUs - lo.
    const std::int64_t n = m_total - m_bestFirst;
    const std::int64_t needed = m_gapUs * (n - 1);
    const std::int64_t span = atUs - m_bestLoUs;
    if (n < 2 || needed - span <= m_toleranceUs) return std::nullopt;
    Finding finding{m_bestFirst, n, span < 0 ? 0 : span, needed};
    // Start again from this chunk's last byte, which was sent after notBeforeUs.
    m_bestFirst = m_total - 1;
    m_bestLoUs = notBeforeUs;
    m_bestKey = notBeforeUs - m_gapUs * m_bestFirst;
    return finding;
}

}  // namespace kv3
