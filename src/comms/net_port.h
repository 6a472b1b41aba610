#pragma once
// Serial lines on another machine, named by URL: rfc2217://HOST:PORT (Telnet
// with the COM Port Control option, as ser2net serves it) or tcp://HOST:PORT
// (raw bytes; the line settings are the server's).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

#include "comms/serial_link.h"

namespace kv3 {

struct NetPortAddress {
    enum class Kind : std::uint8_t { Rfc2217, Raw };
    Kind kind = Kind::Rfc2217;
    QString host;
    std::uint16_t port = 0;
    bool operator==(const NetPortAddress&) const = default;
};

/// The address of a port URL; nothing for a device path or a malformed URL.
std::optional<NetPortAddress> ParseNetPortUrl(const QString& text);
/// True for text that starts like a port URL (rfc2217:// or tcp://), well
/// formed or not: such text is never a device path.
bool LooksLikeNetPortUrl(const QString& text);
/// True for a raw tcp:// URL, whose line settings are the server's.
bool IsRawNetPort(const QString& device);

/// Splits a colon-separated list of device paths and port URLs (the
/// "extraports" setting, KELVORA3_EXTRA_PORTS): the colon before a URL's
/// port number does not separate.
QStringList SplitPortList(const QString& text);

/// How long a host may take to accept a connection before the open fails,
/// and the bound on the whole open: connecting, the server's agreement to
/// RFC 2217 and its answers to the line settings together.
inline constexpr int kNetConnectTimeoutMs = 3000;
inline constexpr int kNetOpenTimeoutMs = 5000;

/// A link over QTcpSocket for a port URL.
std::unique_ptr<SerialLink> CreateNetSerialLink(const QString& url);

}  // namespace kv3
