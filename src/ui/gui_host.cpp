/*
 * Connects the two QtHost hooks. Engine messages go to a titled message box over the dialog
 * parent, and a failed line calls portSetup when it is set.
 */
#include "ui/gui_host.h"

#include "ui/user_prompts.h"

namespace kv3 {

GuiHost::GuiHost(SerialTransport& transport, UserPrompts& prompts)
    : QtHost(transport), m_prompts(prompts) {
    messageHandler = [this](const std::string& text) {
        m_prompts.message(m_parent, QStringLiteral("Kelvora3"), QString::fromStdString(text));
    };
    lineFailedHandler = [this] {
        if (portSetup) portSetup();
    };
}

}  // namespace kv3
