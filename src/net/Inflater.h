#pragma once
// A streaming gzip or deflate decoder that makes no more than it is given room for, and tells a
// stream cut short from a whole one and a bomb from a body.
//
// It takes every byte it is given while it has room to make output, so input never waits in
// front of it for more input: a body that comes a byte at a time inflates as one that comes
// whole (a "deflate" body's first byte alone does not tell its form; it is kept until the
// second comes).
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

    // A body is refused as a bomb once it has inflated to more than `bombFloor` bytes (the
    // request's decompressed-size safety threshold; negative: never), at more than kBombRatio
    // times the compressed bytes it took. Below the floor any ratio passes: what a reader
    // takes is bounded by its own cap, not here. A reader whose cap is the floor never gets a
    // bomb's byte past it.
    static constexpr qint64 kBombRatio = 100;

    Inflater(bool gzip, qint64 bombFloor) : m_gzip(gzip), m_bombFloor(bombFloor) {}
    ~Inflater();
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    // Inflates `in` from `pos` on, appending at most `room` bytes to `out`; `pos` moves past
    // what was used. With room left, all of `in` is used. `last`: no more input follows.
    Result run(const QByteArray &in, qsizetype &pos, QByteArray &out, qint64 room, bool last);

    // Whether the input so far is a whole stream (or none at all).
    bool whole() const { return m_ended || (!m_initialised && m_leadSize == 0); }

private:
    z_stream m_stream{};
    qint64 m_takenIn = 0;
    qint64 m_madeOut = 0;
    bool m_gzip;
    qint64 m_bombFloor;
    bool m_initialised = false;
    bool m_ended = false;
    // A deflate body's first bytes, kept until its form is known, then inflated first.
    char m_lead[2] = {};
    int m_leadSize = 0;
    int m_leadPos = 0;
};

} // namespace corkle
