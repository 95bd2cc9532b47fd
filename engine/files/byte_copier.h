#pragma once

// Byte-exact copying between open files: kernel-side transfers where the system
// offers them, holes kept as holes.

#include "engine/files/raw_file.h"

#include <QtGlobal>

#include <functional>
#include <memory>

// Copies byte ranges between descriptors at explicit offsets. The first choice is
// copy_file_range (which may share extents instead of copying); on the first refusal
// it switches to sendfile, and where that fails too, or a kernel call stops short,
// to pread/write through one buffer, allocated on first need. Ranges that are holes
// in the input are skipped, so they stay holes in the (freshly created) output.
class ByteCopier {
public:
    explicit ByteCopier(qint64 bufferSize);
    ~ByteCopier();

    // Copies exactly `count` bytes from `in` at `inOffset` to `out` at `outOffset`.
    // False on any error, and on a short transfer: an input that ends early is a
    // failure, never a shorter copy.
    bool Copy(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count);

    // Moves the bytes in slices of a few dozen milliseconds each (the slice follows
    // the measured speed) and calls `pace` between them; when it returns false the
    // copy ends early and Interrupted() says so. Without a pacer every range goes to
    // the kernel in one call.
    void SetPacer(std::function<bool()> pace) { m_pace = std::move(pace); }
    bool Interrupted() const { return m_interrupted; }
    // Bytes the current (or last) Copy call has moved so far; holes are not counted.
    qint64 MovedInCall() const { return m_moved; }
    // The system's error number of the last failed copy (ENOSPC: the disk is full).
    int LastError() const { return m_lastError; }

    enum class Method { CopyFileRange, SendFile, ReadWrite };
    Method CurrentMethod() const { return m_method; }
    // For tests: start with a given method instead of the fastest.
    void ForceMethod(Method method) { m_method = method; }

private:
    // The next stretch of the input within [pos, end) that holds data; what lies
    // before its start is a hole.
    struct Range {
        enum Kind { Data, RestIsHole, Failed } kind;
        qint64 start;
        qint64 end;
    };
    Range NextDataRange(int in, const FileIdentity& input, qint64 pos, qint64 end);

    // One data range on its way, advanced by each copy method as it moves bytes.
    struct Transfer {
        int in;
        qint64 inOffset;
        int out;
        qint64 outOffset;
        qint64 count;
        void Advance(qint64 n)
        {
            inOffset += n;
            outOffset += n;
            count -= n;
        }
    };
    // Each copy method moves what it can: all of it (Done), nothing more because it
    // cannot serve these files (TryNext: the next method carries on where it
    // stopped), or a real error (Failed, logged with the system's reason).
    enum class Step { Done, TryNext, Failed };
    bool CopyData(int in, qint64 inOffset, int out, qint64 outOffset, qint64 count);
    Step CopyByKernel(Transfer& t);
    Step CopyBySendFile(Transfer& t);
    Step CopyByReadWrite(Transfer& t);
    // Writes the buffer's first count bytes at the transfer's output offset; false on an error.
    bool WriteBuffer(const Transfer& t, qint64 count);

    qint64 m_bufferSize;
    Method m_method;
    std::function<bool()> m_pace;
    qint64 m_slice; // bytes per kernel call while paced
    bool m_interrupted = false;
    qint64 m_moved = 0;
    int m_lastError = 0;
    bool m_seekData = true; // cleared when the filesystem cannot tell holes
    // The last data extent found in the input: finding the next hole can walk every
    // extent up to it, so a sequential copy asks once per extent, not once per load.
    FileIdentity m_extentOf;
    qint64 m_extentStart = -1;
    qint64 m_extentEnd = -1;
    std::unique_ptr<char[]> m_buffer;
};
