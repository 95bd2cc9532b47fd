#pragma once

// The cases a set with recovery pieces must come through, one table for the engine's,
// the command line's and the window's tests: what is lost or damaged after the split,
// and which pieces the join then rebuilds, or names when it refuses.

#include "engine/pieces/piece_files.h"
#include "engine/recovery/recovery_pieces.h"
#include "support/test_files.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

#include <initializer_list>

namespace RecoveryCases {

// Adds the columns and rows to the running data function, pieces named after the
// file `name`:
//   length, pieceSize, m  the file and the split
//   change                what happens to the set before the join (see Damage)
//   named                 the pieces rebuilt, or with `refused` those the refusal names
//   refused               one loss too many: nothing is written
inline void AddRows(const QString& name)
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("pieceSize");
    QTest::addColumn<int>("m");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<bool>("refused");

    const auto names = [&name](std::initializer_list<const char*> list) {
        QStringList out;
        for (const char* n : list)
            out << name + QLatin1Char('.') + QLatin1String(n);
        return out;
    };
    // Twelve pieces of 1000 bytes and a short last one: GF(2^8).
    QTest::newRow("m lost, the first and the short last among them")
        << qint64(11500) << qint64(1000) << 3 << QStringLiteral("d1 d5 dL") << names({"001", "005", "012"})
        << false;
    QTest::newRow("m = 1, only the short last piece lost")
        << qint64(11500) << qint64(1000) << 1 << QStringLiteral("dL") << names({"012"}) << false;
    QTest::newRow("m = 4, two data and two recovery pieces lost")
        << qint64(11500) << qint64(1000) << 4 << QStringLiteral("d2 d9 r1 r3") << names({"002", "009"})
        << false;
    QTest::newRow("a byte flipped, a piece cut short, two deleted")
        << qint64(11500) << qint64(1000) << 4 << QStringLiteral("f3 c7 d1 d11")
        << names({"001", "003", "007", "011"}) << false;
    QTest::newRow("a damaged payload and a damaged trailer, three data pieces lost")
        << qint64(11500) << qint64(1000) << 5 << QStringLiteral("p1 t2 d4 d6 d8")
        << names({"004", "006", "008"}) << false;
    QTest::newRow("only recovery pieces lost")
        << qint64(11500) << qint64(1000) << 3 << QStringLiteral("r1 r2 r3") << QStringList() << false;
    QTest::newRow("nothing lost") << qint64(11500) << qint64(1000) << 2 << QString() << QStringList()
                                  << false;
    QTest::newRow("exact multiple: the empty last piece and the first lost")
        << qint64(12000) << qint64(1000) << 2 << QStringLiteral("dL d1") << names({"001", "013"}) << false;
    QTest::newRow("one loss too many") << qint64(11500) << qint64(1000) << 2 << QStringLiteral("d2 f5 d9")
                                       << names({"002", "005", "009"}) << true;
    // Pieces of several coding windows each: the windows are made on two threads.
    QTest::newRow("pieces longer than a coding window, one lost and one damaged")
        << qint64(3 * 9 * 1024 * 1024 - 12345) << qint64(9 * 1024 * 1024) << 2 << QStringLiteral("d2 fL")
        << names({"002", "003"}) << false;
    // 400 pieces: GF(2^16).
    QTest::newRow("400 pieces: first, inner and last lost, one damaged")
        << qint64(400 * 300 - 100) << qint64(300) << 4 << QStringLiteral("d1 d200 dL f17")
        << names({"001", "017", "200", "400"}) << false;
    QTest::newRow("400 pieces, m = 2, three lost")
        << qint64(400 * 300 - 100) << qint64(300) << 2 << QStringLiteral("d1 d2 d3")
        << names({"001", "002", "003"}) << true;
}

// The running row, in the columns' order:
//   const auto [length, pieceSize, m, change, named, refused] = RecoveryCases::Fetch();
struct Row {
    qint64 length;
    qint64 pieceSize;
    int m;
    QString change;
    QStringList named;
    bool refused;
};
inline Row Fetch()
{
    QFETCH(qint64, length);
    QFETCH(qint64, pieceSize);
    QFETCH(int, m);
    QFETCH(QString, change);
    QFETCH(QStringList, named);
    QFETCH(bool, refused);
    return {length, pieceSize, m, change, named, refused};
}

// What a case does to a fresh set of k pieces: d<n> deletes data piece n ("dL" the
// last), f<n> flips a byte of it, c<n> cuts its last byte, r<n> deletes recovery
// piece n, p<n> flips a byte of its payload, t<n> changes a digit of its trailer,
// l<n> a digit of its trailer's line for data piece 2.
inline bool Damage(const QString& base, int k, const QString& change)
{
    for (const QString& step : change.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar what = step.at(0);
        const QString number = step.mid(1);
        const int n = number == QLatin1String("L") ? k : number.toInt();
        const QString piece = what == QLatin1Char('r') || what == QLatin1Char('p') || what == QLatin1Char('t')
                || what == QLatin1Char('l')
            ? SetFiles(base).RecoveryPiece(n)
            : PieceFilePath(base, n);
        QByteArray bytes = TestFiles::ReadFile(piece);
        if (what == QLatin1Char('d') || what == QLatin1Char('r')) {
            if (!QFile::remove(piece))
                return false;
            continue;
        }
        if (what == QLatin1Char('f') || what == QLatin1Char('p'))
            bytes[bytes.size() / 3] = char(bytes[bytes.size() / 3] ^ 0x20);
        else if (what == QLatin1Char('c'))
            bytes.chop(1);
        else if (what == QLatin1Char('t') || what == QLatin1Char('l')) {
            const qsizetype at = what == QLatin1Char('t') ? bytes.indexOf("file-length ") + 12
                                                          : bytes.indexOf("\npiece 2 ") + 9;
            bytes[at] = bytes[at] == '9' ? '8' : char(bytes[at] + 1);
        }
        if (!TestFiles::WriteFile(piece, bytes))
            return false;
    }
    return true;
}

// The start of the join's refusal: "Pieces 001, 004 and 009 of NAME are missing or damaged".
inline QString RefusalStart(const QStringList& named)
{
    QStringList numbers;
    for (const QString& name : named)
        numbers << name.right(3);
    const QString set = named.first().chopped(4);
    return QStringLiteral("Pieces %1 and %2 of %3 are missing or damaged")
        .arg(QStringList(numbers.mid(0, numbers.size() - 1)).join(QStringLiteral(", ")), numbers.last(), set);
}

} // namespace RecoveryCases
