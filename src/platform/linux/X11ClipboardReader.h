#pragma once
// The clipboard's text over a connection of its own to the X display: UTF8_STRING (else
// STRING), including transfers in pieces (INCR).

#include "platform/ClipboardText.h"

namespace corkle {

class X11ClipboardReader final : public ClipboardTextReader
{
public:
    // Larger clipboard texts are not read.
    static constexpr qsizetype kMaxBytes = 64 * 1024 * 1024;

    std::optional<QString> read(int timeoutMs) override;
};

} // namespace corkle
