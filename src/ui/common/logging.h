#pragma once

#include <QLoggingCategory>

namespace kv3 {

/// Messages of the window layer meant for a developer, not a dialog.
Q_DECLARE_LOGGING_CATEGORY(lcUi)

}  // namespace kv3
