#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

#include "comms/qt_host.h"

namespace kv3 {

class UserPrompts;

/// The engine's host in the window: messages go to a message box through
/// UserPrompts, and a failed line opens the port setup through `portSetup`
/// (the window sets it to its Port Setup dialog).
class GuiHost : public QtHost {
public:
    GuiHost(SerialTransport& transport, UserPrompts& prompts);

    /// The window message boxes are centred on; may be null.
    void setDialogParent(QWidget* parent) { m_parent = parent; }
    QWidget* dialogParent() const { return m_parent; }

    /// Shows the port setup after a failed line and returns when it closes.
    std::function<void()> portSetup;

private:
    UserPrompts& m_prompts;
    QPointer<QWidget> m_parent;
};

}  // namespace kv3
