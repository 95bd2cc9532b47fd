// The erasure code on its own: GF(2^16) against its definition, and every loss of up
// to four pieces of a small set rebuilt in both fields.

#include "engine/recovery/recovery_code.h"

#include <QRandomGenerator>
#include <QTest>

#include <isa-l/erasure_code.h>

#include <vector>

using namespace Recovery;

namespace {

// (a1 x + a0)(b1 x + b0) reduced by x^2 = x + lambda, written out from the definition.
quint16 Product(quint16 a, quint16 b)
{
    const unsigned char a1 = a >> 8, a0 = a & 0xff, b1 = b >> 8, b0 = b & 0xff;
    // x^2 coefficient, x coefficient, constant, before reduction.
    const unsigned char x2 = gf_mul(a1, b1);
    const unsigned char x1 = gf_mul(a1, b0) ^ gf_mul(a0, b1);
    const unsigned char x0 = gf_mul(a0, b0);
    return static_cast<quint16>(((x1 ^ x2) << 8) | (x0 ^ gf_mul(x2, Gf16::Lambda())));
}

using Pieces = std::vector<std::vector<std::uint8_t>>;

Pieces Encode(const Code& code, const Pieces& data, qint64 length)
{
    Pieces parity(static_cast<size_t>(code.m()), std::vector<std::uint8_t>(static_cast<size_t>(length), 0));
    std::vector<std::uint8_t*> out;
    for (auto& p : parity)
        out.push_back(p.data());
    const Code::Map map = code.Encoder();
    for (int j = 0; j < code.k(); ++j)
        map.Update(j, data[static_cast<size_t>(j)].data(), length, out.data());
    return parity;
}

} // namespace

class TestRecoveryCode : public QObject {
    Q_OBJECT

private slots:
    // x^2 + x + lambda has no root in GF(2^8), so the pairs form a field: every
    // element has an inverse, and the product is the definition's.
    void gf16IsAField()
    {
        const unsigned char lambda = Gf16::Lambda();
        for (int t = 0; t < 256; ++t)
            QVERIFY((gf_mul(static_cast<unsigned char>(t), static_cast<unsigned char>(t)) ^ t) != lambda);
        QRandomGenerator random(7);
        for (int i = 0; i < 20000; ++i) {
            const auto a = static_cast<quint16>(random.bounded(65536));
            const auto b = static_cast<quint16>(random.bounded(65536));
            const auto c = static_cast<quint16>(random.bounded(65536));
            QCOMPARE(Gf16::Mul(a, b), Product(a, b));
            QCOMPARE(Gf16::Mul(a, static_cast<quint16>(b ^ c)),
                static_cast<quint16>(Product(a, b) ^ Product(a, c)));
            QCOMPARE(Gf16::Mul(Gf16::Mul(a, b), c), Gf16::Mul(a, Gf16::Mul(b, c)));
        }
        for (int a = 1; a < 65536; ++a)
            QCOMPARE(Gf16::Mul(static_cast<quint16>(a), Gf16::Inv(static_cast<quint16>(a))), quint16(1));
    }

    // Each coefficient's 2x2 block over GF(2^8) multiplies exactly as the field does:
    // a wrong block would still round-trip for some losses, so it is checked directly.
    void blocksMultiplyAsTheField()
    {
        QRandomGenerator random(11);
        for (int i = 0; i < 20000; ++i) {
            const auto c = static_cast<quint16>(random.bounded(65536));
            const auto a = static_cast<quint16>(random.bounded(65536));
            std::uint8_t m[4];
            Gf16::Block(c, m);
            const unsigned char a1 = a >> 8, a0 = a & 0xff;
            const unsigned r1 = gf_mul(m[0], a1) ^ gf_mul(m[1], a0);
            const unsigned r0 = gf_mul(m[2], a1) ^ gf_mul(m[3], a0);
            QCOMPARE(static_cast<quint16>((r1 << 8) | r0), Gf16::Mul(c, a));
        }
    }

    // The first recovery piece is the XOR of the pieces, in both fields.
    void firstRecoveryPieceIsXor()
    {
        for (const Field field : {Field::Gf8, Field::Gf16}) {
            const Code code(5, 3, field);
            for (int j = 0; j < 5; ++j)
                QCOMPARE(code.Coefficient(0, j), quint16(1));
        }
    }

    void everyLossOfUpToFour_data()
    {
        QTest::addColumn<int>("field");
        QTest::newRow("GF(2^8)") << int(Field::Gf8);
        QTest::newRow("GF(2^16)") << int(Field::Gf16);
    }

    // k = 6 data pieces and m = 4 recovery pieces: every set of up to four lost
    // pieces, data and recovery in any mix, gives the data back byte for byte.
    void everyLossOfUpToFour()
    {
        QFETCH(int, field);
        const int k = 6;
        const int m = 4;
        const Code code(k, m, Field(field));
        QCOMPARE(code.field(), Field(field));
        const qint64 length = 2 * 2 * kHalf;
        QRandomGenerator random(field + 3);
        Pieces data(k, std::vector<std::uint8_t>(static_cast<size_t>(length)));
        for (auto& piece : data) {
            for (auto& byte : piece)
                byte = static_cast<std::uint8_t>(random.bounded(256));
        }
        const Pieces parity = Encode(code, data, length);
        int patterns = 0;
        for (int mask = 1; mask < (1 << (k + m)); ++mask) {
            if (__builtin_popcount(static_cast<unsigned>(mask)) > 4)
                continue;
            std::vector<int> lost;
            std::vector<int> using_;
            for (int j = 0; j < k; ++j) {
                if (mask & (1 << j))
                    lost.push_back(j);
            }
            for (int r = 0; r < m && using_.size() < lost.size(); ++r) {
                if (!(mask & (1 << (k + r))))
                    using_.push_back(r);
            }
            ++patterns;
            if (lost.empty())
                continue;
            std::vector<std::vector<quint16>> rows;
            QVERIFY(code.Decoder(lost, using_, rows));
            const Code::Map map(code.field(), rows);
            Pieces rebuilt(lost.size(), std::vector<std::uint8_t>(static_cast<size_t>(length), 0));
            std::vector<std::uint8_t*> out;
            for (auto& piece : rebuilt)
                out.push_back(piece.data());
            int s = 0;
            for (int j = 0; j < k; ++j) {
                if (!(mask & (1 << j)))
                    map.Update(s++, data[static_cast<size_t>(j)].data(), length, out.data());
            }
            for (const int r : using_)
                map.Update(s++, parity[static_cast<size_t>(r)].data(), length, out.data());
            for (size_t i = 0; i < lost.size(); ++i)
                QVERIFY2(rebuilt[i] == data[static_cast<size_t>(lost[i])], qPrintable(QString::number(mask)));
        }
        QCOMPARE(patterns, 10 + 45 + 120 + 210);
    }
};

QTEST_GUILESS_MAIN(TestRecoveryCode)

#include "tst_recovery_code.moc"
