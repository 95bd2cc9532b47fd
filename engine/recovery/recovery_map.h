#pragma once

// The erasure code run over whole pieces, window by window on two threads: the one way
// recovery pieces are made, made again and used to rebuild. The calling thread is one
// of the two; the other is started and joined inside RunMap, so none outlives it.

#include "engine/recovery/recovery_code.h"

#include <QtGlobal>

#include <cstdint>
#include <functional>

namespace Recovery {

// Reads a source's window into buffer (bytes past the source's end are zeros); false
// on a read error.
using Reader = std::function<bool(int source, qint64 offset, std::uint8_t* buffer, qint64 length)>;
// Takes an output's window; false to fail.
using Sink = std::function<bool(int output, qint64 offset, const std::uint8_t* data, qint64 length)>;
// Runs the map over payloadLength bytes of every source, window by window, on two
// threads; `stop` (asked once a window, in order) ends it early (false). Each output window goes to `place`
// as soon as it is made, from either thread (two windows at once, never the same one), then to `digest`
// strictly in order, one window at a time, so that a digest can hash its output as it goes. Memory: one
// window per output and one for reading, per thread.
bool RunMap(const Code::Map& map, qint64 payloadLength, const Reader& read, const Sink& place,
    const Sink& digest, const std::function<bool()>& stop);

} // namespace Recovery
