#include "net/Inflater.h"

#include <algorithm>
#include <climits>

namespace corkle {

namespace {

// Inflated bytes made at a time.
constexpr qint64 kStepBytes = 64 * 1024;

} // namespace

Inflater::~Inflater()
{
    if (m_initialised)
        inflateEnd(&m_stream);
}

Inflater::Result Inflater::run(const QByteArray &in, qsizetype &pos, QByteArray &out, qint64 room, bool last)
{
    while (room > 0) {
        if (m_ended) {
            if (pos >= in.size())
                break;
            // Another gzip member may follow; what trails a deflate stream is ignored.
            if (!m_gzip) {
                pos = in.size();
                break;
            }
            inflateReset(&m_stream);
            m_ended = false;
        }
        if (!m_initialised) {
            int windowBits = 15 + 16;
            if (!m_gzip) {
                // "deflate" is meant to be zlib-wrapped; some servers send it bare. Its first
                // two bytes tell which; a first byte that comes alone is kept.
                while (m_leadSize < 2 && pos < in.size())
                    m_lead[m_leadSize++] = in[pos++];
                if (m_leadSize == 0 || (m_leadSize < 2 && !last))
                    break;
                const auto b0 = quint8(m_lead[0]);
                const auto b1 = m_leadSize == 2 ? quint8(m_lead[1]) : quint8(0);
                const bool wrapped = (b0 & 0x0f) == 8 && ((b0 << 8) | b1) % 31 == 0;
                windowBits = wrapped ? 15 : -15;
            } else if (pos >= in.size()) {
                break;
            }
            if (inflateInit2(&m_stream, windowBits) != Z_OK)
                return Result::Error;
            m_initialised = true;
        }
        // The kept first bytes go before what came after them.
        const bool fromLead = m_leadPos < m_leadSize;
        const char *const from = fromLead ? m_lead + m_leadPos : in.constData() + pos;
        const qint64 available = fromLead ? m_leadSize - m_leadPos : std::min<qint64>(in.size() - pos, UINT_MAX);
        const qsizetype start = out.size();
        qint64 take = std::min<qint64>(room, kStepBytes);
        // The step that passes the floor passes it by a byte, so a bomb is told before a
        // reader whose cap is the floor sees more than the floor.
        if (m_bombFloor >= 0 && m_madeOut <= m_bombFloor)
            take = std::min<qint64>(take, m_bombFloor + 1 - m_madeOut);
        out.resize(start + take);
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(from));
        m_stream.avail_in = uInt(available);
        m_stream.next_out = reinterpret_cast<Bytef *>(out.data() + start);
        m_stream.avail_out = uInt(take);
        const int rc = inflate(&m_stream, Z_NO_FLUSH);
        const qint64 used = available - m_stream.avail_in;
        const qint64 made = take - m_stream.avail_out;
        out.resize(start + made);
        if (fromLead)
            m_leadPos += int(used);
        else
            pos += used;
        room -= made;
        m_takenIn += used;
        m_madeOut += made;
        if (m_bombFloor >= 0 && m_madeOut > m_bombFloor && m_madeOut > kBombRatio * m_takenIn) {
            // What passed the floor is not handed on.
            out.chop(std::min<qint64>(made, m_madeOut - m_bombFloor));
            return Result::Bomb;
        }
        if (rc == Z_STREAM_END) {
            m_ended = true;
            if (!m_gzip)
                m_leadPos = m_leadSize;
            continue;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return Result::Error;
        if (used == 0 && made == 0 && !fromLead)
            break;
        if (used == 0 && made == 0)
            return Result::Error;
    }
    return Result::Ok;
}

} // namespace corkle
