#pragma once

// The erasure code run over whole pieces, window by window on two threads: the one way
// recovery pieces are made, made again and used to rebuild. The calling thread is one
// of the two; the other is started and joined inside RunMap, so none outlives it.

#include "engine/recovery/recovery_code.h"

#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Recovery {

// How a map is stopped. `inTurn` is asked once a window, by one thread at a time in
// window order (it may count its calls, or report progress). `anyTime`, when given, is
// asked between the sources of a window from either thread, so that a window of many
// large pieces ends at once too; it must be safe to call from both threads (an atomic
// flag). Either one true ends the map early.
struct StopChecks {
    std::function<bool()> inTurn;
    std::function<bool()> anyTime;
};

// Reads a source's window into buffer (bytes past the source's end are zeros); false
// on a read error.
using Reader = std::function<bool(int source, qint64 offset, std::uint8_t* buffer, qint64 length)>;
// Takes an output's window; false to fail.
using Sink = std::function<bool(int output, qint64 offset, const std::uint8_t* data, qint64 length)>;
// Runs the map over payloadLength bytes of every source, window by window, on two
// threads; `stop` (asked once a window, in order) ends it early (false). Each output window goes to `place`
// as soon as it is made, from either thread (two windows at once, never the same one), then to `digest`
// strictly in order, one window at a time, so that a digest can hash its output as it goes. Memory: one
// window per output and one for reading, per thread; the window (4 MiB) shrinks as the
// outputs grow, so that all of them stay within 256 MiB however many there are.
bool RunMap(const Code::Map& map, qint64 payloadLength, const Reader& read, const Sink& place,
    const Sink& digest, const StopChecks& stop);

// A map's outputs made whole in memory while its sources go by once, each from its
// start to its end in order: the copy that reads them anyway (a split its source, a
// join its pieces) feeds them here, and nothing reads them a second time. Memory:
// outputs x payloadLength, and one block.
class MapInMemory {
public:
    // Nothing when the memory cannot be had.
    static std::unique_ptr<MapInMemory> Make(Code::Map map, qint64 payloadLength);

    // The next `length` bytes of source s; one source at a time, each in order.
    void Feed(int s, const std::uint8_t* data, qint64 length);
    // Source s is complete (what falls short of the payload is zeros).
    void EndSource(int s);

    qint64 PayloadLength() const { return m_payloadLength; }
    const std::uint8_t* Output(int o) const { return m_outputs[static_cast<size_t>(o)].get(); }

private:
    MapInMemory(Code::Map map, qint64 payloadLength);
    void Update(int s, const std::uint8_t* data, qint64 length);

    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    Code::Map m_map;
    qint64 m_payloadLength;
    std::vector<std::unique_ptr<std::uint8_t, Free>> m_outputs;
    // A GF(2^16) map takes whole blocks: the bytes of one not yet complete.
    std::vector<std::uint8_t> m_block;
    qint64 m_inBlock = 0;
    qint64 m_fed = 0; // bytes of the current source taken into the outputs
};

} // namespace Recovery
