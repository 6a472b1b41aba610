#pragma once

#include "engine/run_control.h"

namespace kv3 {

/// Which file and menu buttons of the window can be used.
struct FileButtonStates {
    bool open = true;
    bool recent = false;
    bool save = false;
    bool saveAs = false;
    bool exportButton = false;
    bool config = true;
    bool operator==(const FileButtonStates&) const = default;
};

/// Save, Save As and Export need a run list with lines and no run; Recent
/// needs a stored recent file; Open and Recent wait while the document is
/// locked by a run (also a paused one).
FileButtonStates FileButtonsFor(const RunButtons& run, bool listHasLines, bool recentStored, bool documentLocked);

}  // namespace kv3
