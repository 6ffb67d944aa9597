#pragma once
// Reads the clipboard's text from whichever program owns it, off the main thread.

#include <QString>

#include <optional>

namespace corkle {

class ClipboardTextReader
{
public:
    virtual ~ClipboardTextReader() = default;

    // The clipboard's text, or nothing when it holds none or its owner does not hand it over
    // within `timeoutMs`. Blocks its thread (it has its own connection to the display, so the
    // owner may be this very program's main thread): call it off the main thread.
    virtual std::optional<QString> read(int timeoutMs) = 0;
};

} // namespace corkle
