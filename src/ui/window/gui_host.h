#pragma once

#include <QPointer>
#include <QWidget>

#include "comms/qt_host.h"

namespace kv3 {

class UserPrompts;

/// The engine's host in the window: messages go to a message box through
/// UserPrompts. A failed line raises `lineFailure`, which the window's comms
/// wiring answers with the port setup.
class GuiHost : public QtHost {
public:
    GuiHost(SerialTransport& transport, UserPrompts& prompts);

    /// The window message boxes are centred on; may be null.
    void setDialogParent(QWidget* parent) { m_parent = parent; }
    QWidget* dialogParent() const { return m_parent; }

private:
    UserPrompts& m_prompts;
    QPointer<QWidget> m_parent;
};

}  // namespace kv3
