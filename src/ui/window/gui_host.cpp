/*
 * Routes the host's text messages to a message box titled Kelvora3, centred on the dialog parent
 * when one is set.
 */
#include "ui/window/gui_host.h"

#include "ui/common/user_prompts.h"

namespace kv3 {

GuiHost::GuiHost(SerialTransport& transport, UserPrompts& prompts) : QtHost(transport), m_prompts(prompts) {
    connect(this, &QtHost::message, this, [this](const std::string& text) {
        m_prompts.message(m_parent, QStringLiteral("Kelvora3"), QString::fromStdString(text));
    });
}

}  // namespace kv3
