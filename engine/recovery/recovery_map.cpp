#include "engine/recovery/recovery_map.h"

#include "engine/files/memory_budget.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace Recovery {

namespace {

// Each source is read, and each output filled, this much at a time: a multiple of a
// GF(2^16) block, and small enough that m outputs stay modest in memory.
constexpr qint64 kWindow = qint64 {4} * 1024 * 1024;
static_assert(kWindow % (2 * kHalf) == 0);
// Windows encoded side by side: the machines this runs on have two cores or more.
constexpr int kCodingThreads = 2;
// The window for a map with `outputs` outputs: a whole number of GF(2^16) blocks.
// The windows of both threads fit in WindowMemory() together, whatever number of
// outputs the trailers claim: with many outputs, or little memory, the window shrinks,
// down to one GF(2^16) block.
qint64 WindowFor(int outputs)
{
    const qint64 block = 2 * kHalf;
    const qint64 fits = WindowMemory() / (qint64(outputs + 1) * kCodingThreads) / block * block;
    return std::clamp(fits, block, kWindow);
}

// The map run window by window on both cores. Each thread has buffers of its own and
// places each window it makes at once; only the digests wait for their turn, so that
// the writing, slow when the disk's cache must find room, never holds the other thread
// up.
class MapRun {
public:
    MapRun(const Code::Map& map, qint64 payloadLength, const Reader& read, const Sink& place,
        const Sink& digest, const StopChecks& stop)
        : m_map(map)
        , m_payloadLength(payloadLength)
        , m_window(WindowFor(map.Outputs()))
        , m_windows((payloadLength + m_window - 1) / m_window)
        , m_threads(m_windows > 1 ? kCodingThreads : 1)
        , m_read(read)
        , m_place(place)
        , m_digest(digest)
        , m_stop(stop)
    { }

    bool Run()
    {
        std::vector<std::thread> helpers;
        for (int t = 1; t < m_threads; ++t)
            helpers.emplace_back([this, t] { Work(t); });
        Work(0);
        for (std::thread& helper : helpers)
            helper.join();
        return !m_failed;
    }

private:
    // One thread's windows: first, first + threads, ...
    void Work(int first)
    {
        const qint64 size = std::min(m_window, std::max<qint64>(m_payloadLength, 1));
        std::vector<std::vector<std::uint8_t>> out(
            static_cast<size_t>(m_map.Outputs()), std::vector<std::uint8_t>(static_cast<size_t>(size)));
        std::vector<std::uint8_t*> at;
        at.reserve(out.size());
        for (auto& buffer : out)
            at.push_back(buffer.data());
        std::vector<std::uint8_t> in(static_cast<size_t>(size));
        for (qint64 w = first; w < m_windows && !m_failed; w += m_threads) {
            const qint64 offset = w * m_window;
            const qint64 length = std::min(m_window, m_payloadLength - offset);
            const bool made = !m_failed && Make(offset, length, in.data(), at);
            // Our turn (or the run failed meanwhile): the other thread waits for this
            // window before it digests, so `stop` and `digest` are never called from
            // both threads at once.
            if (WaitForTurn(w)
                && (!made || (m_stop.inTurn && m_stop.inTurn()) || !Digest(offset, length, at)))
                m_failed = true;
            PassTurn();
        }
    }

    // Reads every source's window, adds it into the outputs and places them.
    bool Make(qint64 offset, qint64 length, std::uint8_t* in, const std::vector<std::uint8_t*>& at)
    {
        for (std::uint8_t* buffer : at)
            std::fill(buffer, buffer + length, std::uint8_t {0});
        for (int s = 0; s < m_map.Sources(); ++s) {
            if ((m_stop.anyTime && m_stop.anyTime()) || !m_read(s, offset, in, length))
                return false;
            m_map.Update(s, in, length, at.data());
        }
        for (int o = 0; o < m_map.Outputs(); ++o) {
            if (!m_place(o, offset, at[static_cast<size_t>(o)], length))
                return false;
        }
        return true;
    }

    bool Digest(qint64 offset, qint64 length, const std::vector<std::uint8_t*>& at)
    {
        for (int o = 0; o < m_map.Outputs(); ++o) {
            if (!m_digest(o, offset, at[static_cast<size_t>(o)], length))
                return false;
        }
        return true;
    }

    // True when window w's turn came; false when the run failed first.
    bool WaitForTurn(qint64 w)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_turn.wait(lock, [&] { return m_failed || m_next == w; });
        return !m_failed;
    }

    void PassTurn()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_next;
        }
        m_turn.notify_all();
    }

    const Code::Map& m_map;
    const qint64 m_payloadLength;
    const qint64 m_window;
    const qint64 m_windows;
    const int m_threads;
    const Reader& m_read;
    const Sink& m_place;
    const Sink& m_digest;
    const StopChecks& m_stop;
    std::mutex m_mutex;
    std::condition_variable m_turn;
    qint64 m_next = 0; // the window whose turn it is at the digest
    std::atomic<bool> m_failed {false};
};

} // namespace

bool RunMap(const Code::Map& map, qint64 payloadLength, const Reader& read, const Sink& place,
    const Sink& digest, const StopChecks& stop)
{
    return MapRun(map, payloadLength, read, place, digest, stop).Run();
}

void MapInMemory::Free::operator()(std::uint8_t* p) const
{
    std::free(p);
}

MapInMemory::MapInMemory(Code::Map map, qint64 payloadLength)
    : m_map(std::move(map))
    , m_payloadLength(payloadLength)
    , m_block(static_cast<size_t>(2 * kHalf))
{ }

std::unique_ptr<MapInMemory> MapInMemory::Make(Code::Map map, qint64 payloadLength)
{
    std::unique_ptr<MapInMemory> made(new MapInMemory(std::move(map), payloadLength));
    for (int o = 0; o < made->m_map.Outputs(); ++o) {
        // Zeroed pages the system hands over only as they are written.
        auto* output = static_cast<std::uint8_t*>(
            std::calloc(static_cast<size_t>(std::max<qint64>(payloadLength, 1)), 1));
        if (!output)
            return nullptr;
        made->m_outputs.emplace_back(output);
    }
    return made;
}

void MapInMemory::Update(int s, const std::uint8_t* data, qint64 length)
{
    std::vector<std::uint8_t*> at;
    for (const auto& output : m_outputs)
        at.push_back(output.get() + m_fed);
    m_map.Update(s, data, length, at.data());
    m_fed += length;
}

void MapInMemory::Feed(int s, const std::uint8_t* data, qint64 length)
{
    const qint64 block = 2 * kHalf;
    while (length > 0) {
        if (m_inBlock == 0 && length >= block) {
            const qint64 whole = length / block * block;
            Update(s, data, whole);
            data += whole;
            length -= whole;
            continue;
        }
        const qint64 take = std::min(block - m_inBlock, length);
        std::copy(data, data + take, m_block.data() + m_inBlock);
        m_inBlock += take;
        data += take;
        length -= take;
        if (m_inBlock == block) {
            Update(s, m_block.data(), block);
            m_inBlock = 0;
        }
    }
}

void MapInMemory::EndSource(int s)
{
    if (m_inBlock > 0) {
        // The block's rest is the code's zero padding; a GF(2^8) payload may end inside it.
        std::fill(m_block.begin() + m_inBlock, m_block.end(), std::uint8_t {0});
        Update(s, m_block.data(), std::min<qint64>(2 * kHalf, m_payloadLength - m_fed));
        m_inBlock = 0;
    }
    m_fed = 0;
}

} // namespace Recovery
