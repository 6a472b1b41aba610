#include "ui/common/logging.h"

namespace kv3 {

Q_LOGGING_CATEGORY(lcUi, "kelvora3.ui")

}  // namespace kv3
