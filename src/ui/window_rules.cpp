/*
 * Combines the run's button states with the list, recent-file and lock conditions: a lock blocks
 * Open and Recent, and an empty list blocks Save, Save As and Export.
 */
#include "ui/window_rules.h"

namespace kv3 {

FileButtonStates FileButtonsFor(const RunButtons& run, bool listHasLines, bool recentStored, bool documentLocked) {
    FileButtonStates s;
    s.open = run.open && !documentLocked;
    s.recent = run.recent && recentStored && !documentLocked;
    s.save = run.save && listHasLines;
    s.saveAs = run.saveAs && listHasLines;
    s.exportButton = run.exportButton && listHasLines;
    s.config = run.config;
    return s;
}

}  // namespace kv3
