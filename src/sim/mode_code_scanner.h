#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv3 {

/// The Tamrix controller's reading of its USB line: "CTRLALTSHIFT" and a mode
/// letter select an interface mode (a row of InterfaceModes(), 13 being the
/// version query); every other byte passes on to the module. Bytes that could
/// still begin a code are held until the code is complete or broken.
class ModeCodeScanner {
public:
    struct Event {
        enum class Kind { PassOn, Mode } kind = Kind::PassOn;
        std::string bytes;  ///< PassOn
        int row = -1;       ///< Mode
    };

    std::vector<Event> feed(std::string_view bytes);
    /// Gives up the bytes held back (the line went quiet inside a code).
    std::string release();
    bool holding() const { return !m_pending.empty(); }

    /// The row of InterfaceModes() that a mode letter selects, or -1.
    static int RowOfLetter(char letter);

private:
    void feedOne(char c, std::vector<Event>& out);
    static void passOn(std::string bytes, std::vector<Event>& out);

    std::string m_pending;
};

}  // namespace kv3
