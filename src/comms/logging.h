#pragma once

#include <QLoggingCategory>

namespace kv3 {

/// Messages of the comms layer that have no window or caller to go to;
/// silenced or shown with QT_LOGGING_RULES="kelvora3.comms.warning=false".
Q_DECLARE_LOGGING_CATEGORY(lcComms)

}  // namespace kv3
