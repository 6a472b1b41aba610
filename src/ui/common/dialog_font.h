#pragma once

#include <QFont>

namespace kv3 {

/// The plain font of the comms dialogs, the window's face and size.
inline QFont DialogFont() {
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(8.25);
    return f;
}

}  // namespace kv3
