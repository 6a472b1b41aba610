/*
 * Adapts a SerialLink to SimLine, so a simulator can use a serial device or another simulator's
 * pseudo-terminal. OpenSerialLine builds the link through the given factory, applies the settings
 * and opens it. SerialSimLine then forwards the link's receive and loss callbacks and stamps each
 * delivery with time bounds.
 */
#include "sim/sim_clock.h"
#include "sim/sim_line.h"

namespace kv3 {

namespace {

// A serial device through the program's own serial link. The link reads on
// its own, so the lower time bound of a chunk is the previous delivery.
class SerialSimLine : public SimLine {
public:
    // m_lastUs starts at construction, so every delivery is bounded by the previous delivery (or
    // the open) and the time it arrived.
    explicit SerialSimLine(std::unique_ptr<SerialLink> link) : m_link(std::move(link)) {
        m_lastUs = SimNowUs();
        m_link->onReceived = [this](const QByteArray& data) {
            const std::int64_t now = SimNowUs();
            const std::int64_t notBefore = m_lastUs;
            m_lastUs = now;
            if (onReceived) onReceived(data.toStdString(), notBefore, now);
        };
        m_link->onLost = [this](const QString& reason) {
            if (onLost) onLost(reason.toStdString());
        };
    }
    ~SerialSimLine() override { m_link->close(); }

    std::string path() const override { return m_link->device().toStdString(); }
    void write(std::string_view bytes) override {
        // Each byte is handed to the link one at a time, then flushed once for the whole chunk.
        for (char c : bytes) m_link->writeByte(static_cast<std::uint8_t>(c));
        m_link->flush();
    }
    // Only the speed changes; the other current line settings are read back and kept.
    void setBaud(std::int32_t baud) override {
        LineSettings s = m_link->lineSettings();
        s.baud = baud;
        m_link->setLineSettings(s);
    }

private:
    std::unique_ptr<SerialLink> m_link;
    std::int64_t m_lastUs = 0;
};

}  // namespace

std::unique_ptr<SimLine> OpenSerialLine(const std::string& device, const LineSettings& settings, std::string* error,
                                        const SerialLinkFactory& factory) {
    std::unique_ptr<SerialLink> link = factory(QString::fromStdString(device));
    link->setLineSettings(settings);
    OpenFailure why = OpenFailure::None;
    QString message;
    // On failure the link is destroyed along with the unique_ptr. The message prefers the
    // diagnosis details over the open message, and trailing newlines are trimmed so it ends
    // cleanly.
    if (!link->open(&why, &message)) {
        if (error) {
            const std::optional<PortDiagnosis> diagnosis = link->openDiagnosis();
            *error = "cannot open " + device + ": " + (diagnosis ? diagnosis->details : message.toStdString());
            while (!error->empty() && error->back() == '\n') error->pop_back();
        }
        return nullptr;
    }
    return std::make_unique<SerialSimLine>(std::move(link));
}

}  // namespace kv3
