#pragma once

// The erasure code behind recovery pieces: a systematic Cauchy Reed-Solomon code, so
// that any m of the k + m pieces (data or recovery, in any mix) can be lost and
// rebuilt. Up to 256 pieces in all it works in GF(2^8); above, in GF(2^16) built as
// GF(2^8)[x]/(x^2 + x + lambda), where each coefficient is a 2x2 matrix over GF(2^8)
// so that the same GF(2^8) kernels (Intel ISA-L) run it, each piece read as
// alternating halves. The first recovery row is all ones: NAME.rec001 is the plain XOR
// of the zero-padded pieces.

#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace Recovery {

// GF(2^16) arithmetic as the code uses it: an element is (high, low) over GF(2^8),
// value high * x + low.
struct Gf16 {
    static quint16 Mul(quint16 a, quint16 b);
    static quint16 Inv(quint16 a); // a != 0
    // The 2x2 block over GF(2^8) that multiplies by c: {r1 = m[0]a1 + m[1]a0,
    // r0 = m[2]a1 + m[3]a0} for an element (a1, a0).
    static void Block(quint16 c, std::uint8_t m[4]);
    static std::uint8_t Lambda();
};

enum class Field { Gf8, Gf16 };

// Bytes per half of a GF(2^16) block: a piece is read as 64 KiB of high bytes
// followed by 64 KiB of the matching low bytes, again and again.
inline constexpr qint64 kHalf = 64 * 1024;

class Code {
public:
    // k data pieces and m recovery pieces, k + m <= 999 (any up to 65536 would do),
    // in GF(2^8) when k + m <= 256, else in GF(2^16).
    Code(int k, int m);
    // For tests: a small set in GF(2^16) too.
    Code(int k, int m, Field field);

    Field field() const { return m_field; }
    int k() const { return m_k; }
    int m() const { return m_m; }
    // The payload of a recovery piece: the longest piece, rounded up to whole blocks
    // of 2 * kHalf in GF(2^16).
    qint64 PayloadLength(qint64 pieceSize) const;
    // Coefficient of data piece j (0-based) in recovery piece r (0-based), as an
    // element of the code's field.
    quint16 Coefficient(int r, int j) const;

    // A linear map from source pieces to output pieces, ready for the kernels: each
    // output is the sum over sources of coefficient times source. Sources and outputs
    // are fed window by window (a window: a multiple of 2 * kHalf bytes in GF(2^16)).
    class Map {
    public:
        // rows[o][s]: the field coefficient of source s in output o.
        Map(Field field, const std::vector<std::vector<quint16>>& rows);
        int Sources() const { return m_sources; }
        int Outputs() const { return m_outputs; }
        // Adds source s's window (len bytes) into the outputs' windows (zeroed by the
        // caller before the first source).
        void Update(int s, const std::uint8_t* data, qint64 len, std::uint8_t* const* outputs) const;

    private:
        Field m_field;
        int m_sources;
        int m_outputs;
        std::vector<std::uint8_t> m_tables; // per source: its expanded tables
        std::vector<std::uint8_t> m_matrix;
    };

    // The map that computes every recovery piece from the k data pieces.
    Map Encoder() const;
    // The map that computes only the recovery pieces `rows` (0-based), in that order.
    Map Encoder(const std::vector<int>& rows) const;
    // The map that rebuilds the lost data pieces from the survivors: `lost` the
    // data pieces (0-based, ascending) to rebuild, `using_` as many recovery pieces
    // (0-based) to rebuild them from. Sources are, in order, the data pieces not lost
    // (ascending), then the recovery pieces in `using_`'s order; outputs are `lost`.
    // False when the matrix cannot be inverted (never for this code).
    bool Decoder(const std::vector<int>& lost, const std::vector<int>& using_,
        std::vector<std::vector<quint16>>& rows) const;

private:
    int m_k;
    int m_m;
    Field m_field;
};

} // namespace Recovery
