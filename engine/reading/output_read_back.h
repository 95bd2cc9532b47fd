#pragma once

// Standard output redirected into a file that ends where the join begins (`>out`, not
// `>>out`): pieces are copied into it inside the kernel, and each is checked on the
// bytes read back from where it landed, on a thread of its own, while the next is
// copied. A piece that fails is cut off the output again, so that the file ends as a
// pipe's reader would have it. What is vouched for is what is in the output.

#include "engine/files/raw_file.h"

#include <QByteArray>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <future>
#include <optional>

class OutputReadBack {
public:
    OutputReadBack() = default;
    // Open when `fd` is such a file: a regular file, not opened for appending, whose
    // end is where it stands, that the program may open again to read.
    explicit OutputReadBack(int fd);
    OutputReadBack(OutputReadBack&&) = default;
    OutputReadBack& operator=(OutputReadBack&&) = default;
    ~OutputReadBack() { Drop(); }

    bool IsOpen() const { return m_readBack.IsOpen(); }
    // Where the output stood when the join began.
    qint64 Origin() const { return m_origin; }

    // Starts the check of piece n, copied to [at, at + bytes) of the output, against
    // `expected`. `stop` is asked from the checking thread.
    void Check(int n, qint64 at, qint64 bytes, const QByteArray& expected, const std::function<bool()>& stop);

    // A piece whose bytes in the output did not match (or could not be read back, or
    // a stop came while they were), and where it begins.
    struct Failed {
        int n = 0;
        qint64 at = 0;
    };
    // Waits for the checks until at most `atMost` are open; the first that failed.
    std::optional<Failed> Settle(size_t atMost);

    // Cuts the output back to `at`, drops the checks still open and closes: what
    // follows is sent without the kernel. False when the output cannot be cut.
    bool CutBackTo(qint64 at);

private:
    void Drop();

    struct Unsettled {
        int n = 0;
        qint64 at = 0;
        QByteArray expected;
        std::future<QByteArray> hex; // of the bytes read back; empty on a failed read or a stop
    };
    int m_fd = -1;
    RawFile m_readBack;
    qint64 m_origin = 0;
    std::deque<Unsettled> m_unsettled; // oldest first
};
