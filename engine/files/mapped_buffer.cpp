/*
 * Holds one anonymous private mapping with its pages made at once, kept while later requests fit
 * and unmapped on release or destruction; moves hand the mapping over.
 */
#include "engine/files/mapped_buffer.h"

#include <algorithm>
#include <utility>

#include <sys/mman.h>

MappedBuffer::MappedBuffer(MappedBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{ }

MappedBuffer& MappedBuffer::operator=(MappedBuffer&& other) noexcept
{
    // Swapping hands this object's old mapping to `other`, which unmaps it when destroyed.
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    return *this;
}

MappedBuffer::~MappedBuffer()
{
    Release();
}

bool MappedBuffer::Reserve(qint64 bytes)
{
    if (static_cast<size_t>(bytes) <= m_size && m_data)
        return true;
    Release();
    constexpr size_t kStep = size_t {2} * 1024 * 1024; // fewer remappings as lengths differ a little
    // Rounds up to whole 2 MiB steps: 3 MiB maps 4 MiB, and 0 bytes still maps one step.
    const size_t size = (static_cast<size_t>(std::max<qint64>(bytes, 1)) + kStep - 1) / kStep * kStep;
    void* data
        = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (data == MAP_FAILED)
        return false;
    m_data = static_cast<char*>(data);
    m_size = size;
    return true;
}

void MappedBuffer::Release()
{
    if (m_data)
        ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}
