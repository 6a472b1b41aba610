#include "comms/logging.h"

namespace kv3 {

Q_LOGGING_CATEGORY(lcComms, "kelvora3.comms")

}  // namespace kv3
