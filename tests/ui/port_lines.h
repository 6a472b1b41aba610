#pragma once
// Serial lines for window tests: settings that number given devices 1, 2, ...
// and put the Sections on them, and helpers that answer a modal dialog while
// the click that opened it holds the test's stack.

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <array>
#include <functional>

#include "comms/serial_transport.h"
#include "window_fixture.h"

namespace kv3::test {

/// Acts from the event loop once a condition holds.
class Later : public QObject {
public:
    Later(std::function<bool()> ready, std::function<void()> act) : m_ready(std::move(ready)), m_act(std::move(act)) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_done || !m_ready()) return;
            m_done = true;
            m_timer.stop();
            m_act();
        });
        m_timer.start(5);
    }
    bool done() const { return m_done; }

private:
    std::function<bool()> m_ready;
    std::function<void()> m_act;
    QTimer m_timer;
    bool m_done = false;
};

/// Answers the next modal dialog once it is up.
inline void WhenModal(std::function<void(QWidget*)> answer) {
    auto* later = new Later([] { return QApplication::activeModalWidget() != nullptr; },
                            [answer] { answer(QApplication::activeModalWidget()); });
    // The application owns it too, so a test that ends within the 20 s does
    // not leave it behind.
    later->setParent(qApp);
    QTimer::singleShot(20000, later, &QObject::deleteLater);
}

inline void TriggerAction(QMenu* menu, const char* name) {
    QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name));
    QVERIFY(action);
    action->trigger();
}

/// Writes settings that give the devices the numbers 1, 2, ... (the other
/// numbers up to 16 go to names of no device, so the PC's own ports stay out)
/// and the Sections these numbers, without starting the window.
inline void WritePortLines(SettingsStore& s, const QStringList& lines, std::array<int, 4> sections) {
    s.writeString(QStringLiteral("ports"), QStringLiteral("extraports"), lines.join(QLatin1Char(':')));
    for (int n = 1; n <= kLastTablePortNumber; ++n)
        s.writeString(QStringLiteral("portnumbers"), QStringLiteral("port%1").arg(n),
                      n <= lines.size() ? lines[n - 1] : QStringLiteral("/kv3-test/reserved%1").arg(n));
    const char* keys[] = {"listserialport", "termserialport", "snipserialport", "progserialport"};
    for (int i = 0; i < 4; ++i)
        s.writeInt(QStringLiteral("ports"), QString::fromLatin1(keys[i]), sections[static_cast<std::size_t>(i)]);
}

/// The window started again on those settings.
inline void StartOnLines(WindowFixture& f, const QStringList& lines, std::array<int, 4> sections,
                         const QString& file = {}) {
    f.window.reset();
    f.services.reset();
    f.prompts.asked.clear();  // what the first start, on the PC's own ports, had to say
    WritePortLines(*f.settings, lines, sections);
    f.restart(file);
}

}  // namespace kv3::test
