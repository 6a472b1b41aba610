#include "comms/net_port.h"

#include <QRegularExpression>
#include <QUrl>

namespace kv3 {

namespace {

const QRegularExpression& SchemePattern() {
    static const QRegularExpression scheme(QStringLiteral("^(rfc2217|tcp)://"),
                                           QRegularExpression::CaseInsensitiveOption);
    return scheme;
}

}  // namespace

bool LooksLikeNetPortUrl(const QString& text) { return SchemePattern().match(text.trimmed()).hasMatch(); }

std::optional<NetPortAddress> ParseNetPortUrl(const QString& text) {
    const QString t = text.trimmed();
    if (!LooksLikeNetPortUrl(t)) return std::nullopt;
    const QUrl url(t, QUrl::StrictMode);
    // QUrl::port() gives -1 when no port is written, so a URL without a port fails here, as does
    // port 0.
    if (!url.isValid() || url.host().isEmpty() || url.port() < 1 || url.port() > 65535) return std::nullopt;
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) return std::nullopt;
    if (!url.path().isEmpty() && url.path() != QLatin1String("/")) return std::nullopt;
    NetPortAddress a;
    a.kind = url.scheme().compare(QLatin1String("tcp"), Qt::CaseInsensitive) == 0 ? NetPortAddress::Kind::Raw
                                                                                  : NetPortAddress::Kind::Rfc2217;
    a.host = url.host();
    a.port = static_cast<std::uint16_t>(url.port());
    return a;
}

bool IsRawNetPort(const QString& device) {
    const auto a = ParseNetPortUrl(device);
    return a && a->kind == NetPortAddress::Kind::Raw;
}

QStringList SplitPortList(const QString& text) {
    // A URL runs to its port number: scheme, "//", a host (an IPv6 host in
    // brackets), ":", digits.
    static const QRegularExpression url(QStringLiteral("\\s*(?:rfc2217|tcp)://(?:\\[[^\\]]*\\]|[^:\\[\\]]*):\\d*\\s*"),
                                        QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    qsizetype at = 0;
    while (at <= text.size()) {
        qsizetype end = -1;
        const auto m =
            url.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch() && (m.capturedEnd() == text.size() || text[m.capturedEnd()] == QLatin1Char(':')))
            end = m.capturedEnd();
        else
            end = text.indexOf(QLatin1Char(':'), at);
        if (end < 0) end = text.size();
        const QString item = text.mid(at, end - at).trimmed();
        if (!item.isEmpty()) out << item;
        // Steps past the colon. After the last item, at is size()+1 and the loop stops; empty
        // items from doubled colons were dropped above.
        at = end + 1;
    }
    return out;
}

}  // namespace kv3
