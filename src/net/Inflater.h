#pragma once
// A streaming gzip or deflate decoder that makes no more than it is given room for, and tells a
// stream cut short from a whole one and a bomb from a body.
//
// curl's own decoding passes a gzip body that ends inside its stream as a whole one, so the
// transfers inflate here.

#include <QByteArray>

#include <zlib.h>

namespace corkle {

class Inflater
{
public:
    enum class Result { Ok, Error, Bomb };

    // A body is refused as a bomb once it has inflated to more than kBombFloor bytes, at more
    // than kBombRatio times the compressed bytes it took: text, JSON and markup compress far
    // less.
    static constexpr qint64 kBombFloor = 1024 * 1024;
    static constexpr qint64 kBombRatio = 100;

    explicit Inflater(bool gzip) : m_gzip(gzip) {}
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Inflates `in` from `pos` on, appending at most `room` bytes to `out`; `pos` moves past
    // what was used. `last`: no more input follows.
    Result run(const QByteArray &in, qsizetype &pos, QByteArray &out, qint64 room, bool last);

    // Whether the input so far is a whole stream (or none at all).
    bool whole() const { return m_ended || !m_initialised; }

private:
    z_stream m_stream{};
    qint64 m_takenIn = 0;
    qint64 m_madeOut = 0;
    bool m_gzip;
    bool m_initialised = false;
    bool m_ended = false;
};

} // namespace corkle
