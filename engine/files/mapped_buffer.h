#pragma once

// Memory for a large run of bytes held whole (a piece read once and sent as read):
// mapped with its pages made at once, rather than zeroed by the program and faulted in
// page by page, and kept for the next run of bytes when it is large enough.

#include <QtGlobal>

#include <cstddef>

class MappedBuffer {
public:
    MappedBuffer() = default;
    MappedBuffer(MappedBuffer&& other) noexcept;
    MappedBuffer& operator=(MappedBuffer&& other) noexcept;
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;
    ~MappedBuffer();

    // Room for `bytes`; false when the memory cannot be had.
    bool Reserve(qint64 bytes);
    char* Data() const { return m_data; }

private:
    void Release();

    char* m_data = nullptr;
    size_t m_size = 0;
};
