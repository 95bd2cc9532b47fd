// One verdict on a set, whoever asks: the plan before a join, the join itself, the set
// check and the repair each look at the same set and must agree on whether it is
// whole, which pieces are rebuilt, or why it cannot be used.

#include "engine/checking/set_check.h"
#include "engine/checking/set_repair.h"
#include "engine/files/raw_file.h"
#include "engine/joining/join_run.h"
#include "engine/joining/set_removal.h"
#include "engine/joining/stream_join.h"
#include "engine/pieces/checksums.h"
#include "engine/pieces/engine_texts.h"
#include "engine/pieces/piece_files.h"
#include "engine/planning/run_plan.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/sets/set_assessment.h"
#include "engine/splitting/split_run.h"
#include "support/file_size_limit.h"
#include "support/recording_observer.h"
#include "support/recovery_cases.h"
#include "support/stream_output.h"
#include "support/test_files.h"
#include "text/native_path.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one of them said of the set.
struct Verdict {
    // WholeDiffers: every piece matches its line, the file put together not the whole
    // file's check (known only by reading: the plan does not say it).
    enum class Kind { Whole, Rebuilds, TooManyLost, ChecksumsRefuse, WholeDiffers };
    Kind kind = Kind::Whole;
    QStringList named; // the pieces rebuilt, or those too many lost
    friend bool operator==(const Verdict&, const Verdict&) = default;
};

QString Describe(const Verdict& verdict)
{
    static const char* const kinds[]
        = {"whole", "rebuilds", "too many lost", "checksums refuse", "whole differs"};
    return QStringLiteral("%1 (%2)")
        .arg(QLatin1String(kinds[static_cast<int>(verdict.kind)]))
        .arg(verdict.named.join(QStringLiteral(", ")));
}

Verdict Whole()
{
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Verdict::Kind)

class TestSetAssessment : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString Base() const { return m_dir->filePath(QStringLiteral("set.bin")); }
    QString First() const { return SetFiles(Base()).Piece(1); }

    Verdict OfPlan()
    {
        const JoinPlan plan = PlanJoin({.firstPiece = First(), .folder = m_dir->path()});
        if (const PlanFinding* refusal = plan.Refusal()) {
            if (refusal->what == Finding::TooManyLost)
                return {Verdict::Kind::TooManyLost, refusal->lost};
            if (refusal->what == Finding::ChecksumsRefuse)
                return {Verdict::Kind::ChecksumsRefuse, {}};
            return {Verdict::Kind::ChecksumsRefuse, {FindingText(*refusal)}}; // shows in the failure
        }
        const std::vector<int> lost = plan.set.Lost();
        return lost.empty() ? Whole() : Verdict {Verdict::Kind::Rebuilds, plan.set.NamesOf(lost)};
    }

    Verdict OfJoin(const QString& target)
    {
        RecordingObserver observer;
        JoinReport report;
        const RunOutcome outcome = RunJoin(
            {.firstPiece = First(), .bufferSize = 4096, .report = &report, .targetPath = target}, observer);
        return OfReport(outcome, report);
    }

    // The join into a stream, a pipe or a file as `into` says: what it sent, in Sent(into).
    Verdict OfStream(StreamOutput::Into into)
    {
        RecordingObserver observer;
        JoinReport report;
        QFile out;
        if (!StreamOutput::Open(out, SentPath(into), into))
            return {Verdict::Kind::ChecksumsRefuse, {QStringLiteral("cannot write ") + SentPath(into)}};
        const RunOutcome outcome = RunJoinToStream(
            {.firstPiece = First(), .outputFd = out.handle(), .bufferSize = 4096, .report = &report},
            observer);
        return OfReport(outcome, report);
    }
    QString SentPath(StreamOutput::Into into) const
    {
        return m_dir->filePath(QStringLiteral("sent-") + StreamOutput::Name(into));
    }
    QByteArray Sent(StreamOutput::Into into) const { return StreamOutput::Sent(SentPath(into), into); }

    static Verdict OfReport(RunOutcome outcome, const JoinReport& report)
    {
        if (report.problem == JoinReport::Problem::TooManyLost)
            return {Verdict::Kind::TooManyLost, report.lost};
        if (report.problem == JoinReport::Problem::Checksums)
            return {Verdict::Kind::ChecksumsRefuse, {}};
        if (report.problem == JoinReport::Problem::CrcDiffers
            || report.problem == JoinReport::Problem::WholeFileDiffers)
            return {Verdict::Kind::WholeDiffers, {}};
        if (outcome != RunOutcome::Completed)
            return {Verdict::Kind::ChecksumsRefuse, {JoinProblemText(report)}};
        return report.rebuilt.isEmpty() ? Whole() : Verdict {Verdict::Kind::Rebuilds, report.rebuilt};
    }

    Verdict OfCheck()
    {
        SetAssessment set = AssessSet(First(), SetChecks::Read);
        const SetCheck check = CheckSet(set);
        if (check.problem == SetCheck::Problem::Checksums)
            return {Verdict::Kind::ChecksumsRefuse, {}};
        for (const SetCheckLine& line : check.lines) {
            if ((line.subject == SetCheckLine::Subject::Joined || line.subject == SetCheckLine::Subject::Crc)
                && line.verdict != SetCheckLine::Verdict::Ok)
                return {Verdict::Kind::WholeDiffers, {}};
            if (line.subject == SetCheckLine::Subject::CrcSize)
                return {Verdict::Kind::ChecksumsRefuse, {}};
        }
        for (const SetCheckLine& line : check.lines) {
            if (line.subject != SetCheckLine::Subject::Set)
                continue;
            if (line.verdict == SetCheckLine::Verdict::CannotBeRebuilt)
                return {Verdict::Kind::TooManyLost, set.NamesOf(set.Lost())};
            if (line.verdict == SetCheckLine::Verdict::CanBeRebuilt)
                return {Verdict::Kind::Rebuilds, set.NamesOf(set.Lost())};
        }
        return Whole();
    }

    Verdict OfRepair()
    {
        SetAssessment set = AssessSet(First(), SetChecks::Read);
        RepairReport report;
        const RunOutcome outcome = RepairSet(set, report, [] { return false; });
        if (report.problem == RepairReport::Problem::TooManyLost)
            return {Verdict::Kind::TooManyLost, report.lost};
        if (report.problem == RepairReport::Problem::Checksums)
            return {Verdict::Kind::ChecksumsRefuse, {}};
        if (report.problem == RepairReport::Problem::WholeFileDiffers)
            return {Verdict::Kind::WholeDiffers, {}};
        if (outcome != RunOutcome::Completed)
            return {Verdict::Kind::ChecksumsRefuse, {RepairProblemText(report)}};
        return report.rebuilt.isEmpty() ? Whole() : Verdict {Verdict::Kind::Rebuilds, report.rebuilt};
    }

    // The set cut from `data` (pieces of `pieceSize`, `m` recovery pieces, no checksum
    // file, the file itself gone), with the recovery pieces from `from` on of another
    // cut, of `older`, copied beside it: an older split's left behind.
    bool CutBesideAnOlderCut(const QByteArray& data, qint64 pieceSize, int m, const QByteArray& older,
        qint64 olderPieceSize, int olderM, int from)
    {
        QTemporaryDir olderDir;
        const QString copy = olderDir.filePath(QStringLiteral("set.bin"));
        RecordingObserver observer;
        if (!TestFiles::WriteFile(copy, older) || !TestFiles::WriteFile(Base(), data)
            || RunSplit({.sourcePath = copy,
                            .pieceSize = olderPieceSize,
                            .bufferSize = 4096,
                            .checksums = false,
                            .recovery = olderM},
                   observer)
                != RunOutcome::Completed
            || RunSplit({.sourcePath = Base(),
                            .pieceSize = pieceSize,
                            .bufferSize = 4096,
                            .checksums = false,
                            .recovery = m},
                   observer)
                != RunOutcome::Completed
            || !QFile::remove(Base()))
            return false;
        for (int r = from; r <= olderM; ++r) {
            if (!QFile::copy(SetFiles(copy).RecoveryPiece(r), SetFiles(Base()).RecoveryPiece(r)))
                return false;
        }
        return true;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY2(m_dir->isValid(), qPrintable(m_dir->errorString()));
    }

    void oneVerdict_data()
    {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("m");
        QTest::addColumn<QString>("change"); // as RecoveryCases::Damage takes it
        // What becomes of set.bin.sha256 ("unreadable", "foreign": a line about another
        // file, "gone"), or the set.bin.crc put beside it ("crc right", "crc wrong",
        // "crc length": about a file of another length, "crc other": naming another file).
        QTest::addColumn<QString>("sidecar");
        QTest::addColumn<Verdict::Kind>("kind");
        QTest::addColumn<QStringList>("named");
        // The plan reads no piece: where reading decides, what it can see ("whole", or
        // the pieces it would rebuild); empty when the same as the others.
        QTest::addColumn<QString>("planSees");

        const auto names = [](std::initializer_list<const char*> list) {
            QStringList out;
            for (const char* n : list)
                out << QStringLiteral("set.bin.") + QLatin1String(n);
            return out;
        };
        using K = Verdict::Kind;
        // Pieces of 1000 bytes: twelve and a short last one, or thirteen and an empty last one.
        QTest::newRow("an unreadable checksum file beside recovery pieces")
            << qint64(12500) << 2 << QStringLiteral("d3") << QStringLiteral("unreadable")
            << K::ChecksumsRefuse << QStringList() << QString();
        QTest::newRow("a line about another file")
            << qint64(12500) << 2 << QString() << QStringLiteral("foreign") << K::Whole << QStringList()
            << QString();
        QTest::newRow("as many lost as recovery pieces")
            << qint64(12500) << 2 << QStringLiteral("d4 d9") << QString() << K::Rebuilds
            << names({"004", "009"}) << QString();
        QTest::newRow("one lost past the recovery pieces")
            << qint64(12500) << 2 << QStringLiteral("d4 d6 d9") << QString() << K::TooManyLost
            << names({"004", "006", "009"}) << QString();
        QTest::newRow("a damaged recovery piece, one piece lost")
            << qint64(12500) << 2 << QStringLiteral("p1 d7") << QString() << K::Rebuilds << names({"007"})
            << QString();
        QTest::newRow("a damaged recovery piece, as many lost as there were recovery pieces")
            << qint64(12500) << 2 << QStringLiteral("p1 d7 d8") << QString() << K::TooManyLost
            << names({"007", "008"}) << QString();
        QTest::newRow("the first lost") << qint64(12500) << 1 << QStringLiteral("d1") << QString()
                                        << K::Rebuilds << names({"001"}) << QString();
        QTest::newRow("the last lost") << qint64(12500) << 1 << QStringLiteral("dL") << QString()
                                       << K::Rebuilds << names({"013"}) << QString();
        QTest::newRow("the empty last piece lost") << qint64(13000) << 1 << QStringLiteral("dL") << QString()
                                                   << K::Rebuilds << names({"014"}) << QString();
        QTest::newRow("nothing lost")
            << qint64(12500) << 1 << QString() << QString() << K::Whole << QStringList() << QString();
        // A piece lost, and one after it damaged: the join into a pipe, which rebuilds
        // the first before its turn, must find the second on the way.
        QTest::newRow("the first lost, a later one damaged")
            << qint64(12500) << 2 << QStringLiteral("d1 f5") << QString() << K::Rebuilds
            << names({"001", "005"}) << QStringLiteral("rebuilds 001");
        QTest::newRow("the first lost, a later one damaged, no checksum file")
            << qint64(12500) << 2 << QStringLiteral("d1 f5") << QStringLiteral("gone") << K::Rebuilds
            << names({"001", "005"}) << QStringLiteral("rebuilds 001");
        // Only the trailer of the only recovery piece calls piece 002 damaged: it is the
        // trailer that is, and the set is whole.
        QTest::newRow("a damaged line in the only trailer, no checksum file")
            << qint64(12500) << 1 << QStringLiteral("l1") << QStringLiteral("gone") << K::Whole
            << QStringList() << QString();
        QTest::newRow("a damaged line in the only trailer, a piece lost")
            << qint64(12500) << 1 << QStringLiteral("l1 d7") << QStringLiteral("gone") << K::TooManyLost
            << names({"002", "007"}) << QStringLiteral("rebuilds 007");
        QTest::newRow("a right CRC file") << qint64(12500) << 1 << QString() << QStringLiteral("crc right")
                                          << K::Whole << QStringList() << QString();
        QTest::newRow("a right CRC file, a piece lost")
            << qint64(12500) << 1 << QStringLiteral("d3") << QStringLiteral("crc right") << K::Rebuilds
            << names({"003"}) << QString();
        QTest::newRow("a wrong CRC file") << qint64(12500) << 1 << QString() << QStringLiteral("crc wrong")
                                          << K::WholeDiffers << QStringList() << QStringLiteral("whole");
        QTest::newRow("a wrong CRC file, no checksum file")
            << qint64(12500) << 1 << QString() << QStringLiteral("crc wrong gone") << K::WholeDiffers
            << QStringList() << QStringLiteral("whole");
        QTest::newRow("a CRC file of another length")
            << qint64(12500) << 1 << QString() << QStringLiteral("crc length") << K::ChecksumsRefuse
            << QStringList() << QString();
        QTest::newRow("a CRC file naming another file")
            << qint64(12500) << 1 << QString() << QStringLiteral("crc other") << K::Whole << QStringList()
            << QString();
    }

    void oneVerdict()
    {
        QFETCH(qint64, length);
        QFETCH(int, m);
        QFETCH(QString, change);
        QFETCH(QString, sidecar);
        QFETCH(Verdict::Kind, kind);
        QFETCH(QStringList, named);
        QFETCH(QString, planSees);
        const QByteArray data = TestFiles::Pattern(length, 3);
        QVERIFY(TestFiles::WriteFile(Base(), data));
        RecordingObserver observer;
        QCOMPARE(
            RunSplit({.sourcePath = Base(), .pieceSize = 1000, .bufferSize = 4096, .recovery = m}, observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(Base()));
        QVERIFY(RecoveryCases::Damage(Base(), static_cast<int>(PieceCount(length, 1000)), change));
        const QString sums = SetFiles(Base()).Checksums();
        if (sidecar == QLatin1String("unreadable"))
            QVERIFY(TestFiles::WriteFile(sums, "this is not a checksum file\n"));
        else if (sidecar == QLatin1String("foreign"))
            QVERIFY(TestFiles::WriteFile(
                sums, TestFiles::ReadFile(sums) + QByteArray(64, 'a') + "  notes.txt\n"));
        if (sidecar.endsWith(QLatin1String("gone")))
            QVERIFY(QFile::remove(sums));
        if (sidecar.startsWith(QLatin1String("crc"))) {
            const quint32 crc = Crc32(0, data.constData(), data.size())
                ^ (sidecar.contains(QLatin1String("wrong")) ? 1U : 0U);
            const qint64 size = length + (sidecar.contains(QLatin1String("length")) ? 1 : 0);
            const QString named = sidecar.contains(QLatin1String("other")) ? QStringLiteral("other.bin")
                                                                           : QStringLiteral("set.bin");
            QVERIFY(TestFiles::WriteFile(SetFiles(Base()).Crc(),
                QStringLiteral("filename=%1\nsize=%2\ncrc32=%3\n")
                    .arg(named)
                    .arg(size)
                    .arg(crc, 8, 16, QLatin1Char('0'))
                    .toUtf8()));
        }
        // Something stands where the joined file goes: a refusal must come before the question.
        QVERIFY(TestFiles::WriteFile(Base(), "an older file"));

        const Verdict expected {kind, named};
        Verdict seen = expected;
        if (!planSees.isEmpty()) {
            QStringList words = planSees.split(QLatin1Char(' '));
            seen.kind = words.takeFirst() == QLatin1String("whole") ? Verdict::Kind::Whole
                                                                    : Verdict::Kind::Rebuilds;
            seen.named.clear();
            for (const QString& n : words)
                seen.named << QStringLiteral("set.bin.") + n;
        }
        const Verdict plan = OfPlan();
        QVERIFY2(plan == seen, qPrintable(QStringLiteral("plan: ") + Describe(plan)));
        const Verdict check = OfCheck();
        QVERIFY2(check == expected, qPrintable(QStringLiteral("check: ") + Describe(check)));
        const Verdict join = OfJoin(m_dir->filePath(QStringLiteral("joined")));
        QVERIFY2(join == expected, qPrintable(QStringLiteral("join: ") + Describe(join)));
        const bool joins = kind == Verdict::Kind::Whole || kind == Verdict::Kind::Rebuilds;
        if (joins)
            QVERIFY(TestFiles::ReadFile(m_dir->filePath(QStringLiteral("joined"))) == data);
        for (const StreamOutput::Into into : StreamOutput::kBoth) {
            const Verdict stream = OfStream(into);
            QVERIFY2(stream == expected,
                qPrintable(
                    QStringLiteral("join into a %1: ").arg(StreamOutput::Name(into)) + Describe(stream)));
            // What a stream was sent is the file, or its exact beginning.
            const QByteArray sent = Sent(into);
            QVERIFY2(joins ? sent == data : data.startsWith(sent), qPrintable(StreamOutput::Name(into)));
        }
        const Verdict repair = OfRepair();
        QVERIFY2(repair == expected, qPrintable(QStringLiteral("repair: ") + Describe(repair)));
        // After a repair the set is whole to all of them.
        if (kind == Verdict::Kind::Rebuilds || change == QLatin1String("l1")) {
            QCOMPARE(OfCheck(), Whole());
            QCOMPARE(OfPlan(), Whole());
        }
    }

    // Another user's files in a shared folder never speak for the set: recovery
    // pieces planted beside it (from a changed copy of its pieces, or declaring every
    // piece, or more of them than the set has) are neither used to rebuild nor made
    // again over, a CRC file the set trusts outvotes recovery pieces of another cut,
    // and the genuine pieces are joined and left as they are.
    // Recovery pieces of an older cut of the user's own (another piece size), copied
    // back beside a set without a checksum file, are more than the set's own: they
    // still do not outvote them, for they do not describe the pieces standing there.
    void olderCutDoesNotOutvoteTheSetsOwn()
    {
        const qint64 length = 11000;
        const QByteArray data = TestFiles::Pattern(length, 6);
        QVERIFY(CutBesideAnOlderCut(data, 3000, 2, data, 2000, 5, 3));
        RecordingObserver observer;
        QVERIFY(QFile::remove(SetFiles(Base()).Piece(2)));

        SetAssessment set = AssessSet(First(), SetChecks::Read);
        QVERIFY(set.Rebuilds());
        QCOMPARE(set.Described().pieceSize, qint64(3000));
        QCOMPARE(set.UsableRecovery(), (std::vector<int> {1, 2}));
        const QString joined = m_dir->filePath(QStringLiteral("joined"));
        JoinReport report;
        QCOMPARE(RunJoin({.firstPiece = First(), .bufferSize = 4096, .report = &report, .targetPath = joined},
                     observer),
            RunOutcome::Completed);
        QCOMPARE(report.rebuilt, QStringList {QStringLiteral("set.bin.002")});
        QVERIFY(TestFiles::ReadFile(joined) == data);
    }

    // Recovery pieces of an older version of the same file (the same length and piece
    // size, so the same geometry), more of them than the set's own, left beside a set
    // without a checksum file: the pieces standing there say which cut is the set's, an
    // intact piece is never rebuilt into the older bytes, and the older recovery pieces
    // are named as another cut's. With the one piece that tells them apart lost, nothing
    // decides: every front refuses and names the recovery pieces.
    void anOlderCutOfTheSameGeometry()
    {
        const qint64 length = 5000;
        QByteArray older = TestFiles::Pattern(length, 8);
        QByteArray data = older;
        data.replace(2500, 6, "NEWER!");
        QVERIFY(CutBesideAnOlderCut(data, 1000, 1, older, 1000, 3, 2));

        const QString joined = m_dir->filePath(QStringLiteral("joined"));
        QCOMPARE(OfPlan(), Whole());
        QCOMPARE(OfCheck(), Whole());
        QCOMPARE(OfJoin(joined), Whole());
        QVERIFY(TestFiles::ReadFile(joined) == data);
        for (const StreamOutput::Into into : StreamOutput::kBoth) {
            QCOMPARE(OfStream(into), Whole());
            QVERIFY(Sent(into) == data);
        }
        QCOMPARE(OfRepair(), Whole());
        QVERIFY(TestFiles::ReadFile(SetFiles(Base()).Piece(3)) == data.mid(2000, 1000));
        SetAssessment set = AssessSet(First(), SetChecks::Read);
        QCOMPARE(set.Distrusted().size(), size_t(2));
        for (const Recovery::Distrusted& other : set.Distrusted())
            QCOMPARE(other.why, Recovery::Distrust::OtherCut);
        // Nor are they the set's when it is removed after a join.
        QCOMPARE(set.RecoveryPieces().size(), size_t(1));

        QVERIFY(QFile::remove(SetFiles(Base()).Piece(3)));
        const Verdict refused {Verdict::Kind::ChecksumsRefuse, {}};
        QCOMPARE(OfPlan(), refused);
        QCOMPARE(OfCheck(), refused);
        QCOMPARE(OfJoin(joined + QStringLiteral("2")), refused);
        for (const StreamOutput::Into into : StreamOutput::kBoth)
            QCOMPARE(OfStream(into), refused);
        QCOMPARE(OfRepair(), refused);
        const QString words = SetChecksumsProblemText(*AssessSet(First(), SetChecks::Read).ChecksumRefusal());
        QVERIFY2(words.contains(QStringLiteral("set.bin.rec001, set.bin.rec002, set.bin.rec003")),
            qPrintable(words));
    }

    void trustRules_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("checksums"); // the victim's split wrote set.bin.sha256
        QTest::addColumn<int>("m"); // the victim's own recovery pieces
        QTest::addColumn<bool>("checkPasses"); // verify's verdict on the set
        QTest::newRow("A: a recovery piece of a changed copy, another user's")
            << QStringLiteral("changed-last") << false << 0 << false;
        QTest::newRow("A3: recovery pieces declaring every piece, another user's")
            << QStringLiteral("every-piece") << false << 0 << false;
        QTest::newRow("A2: a CRC file, and a recovery piece of another cut of the user's own")
            << QStringLiteral("crc-and-own-other-cut") << false << 0 << true;
        QTest::newRow("C: more recovery pieces than the set has, another user's")
            << QStringLiteral("extra-recovery") << true << 2 << true;
        QTest::newRow("C': more recovery pieces than the set has, the user's own, not listed")
            << QStringLiteral("extra-recovery-own") << true << 2 << true;
        QTest::newRow("the user's own folder, nothing planted") << QString() << true << 2 << true;
    }

    void trustRules()
    {
        QFETCH(QString, plant);
        QFETCH(bool, checksums);
        QFETCH(int, m);
        QFETCH(bool, checkPasses);
        const qint64 length = 11000; // pieces of 3000: 001 to 004, the last of 2000
        const QByteArray data = TestFiles::Pattern(length, 8);
        QVERIFY(TestFiles::WriteFile(Base(), data));
        RecordingObserver observer;
        QCOMPARE(RunSplit({.sourcePath = Base(),
                              .pieceSize = 3000,
                              .bufferSize = 4096,
                              .checksums = checksums,
                              .recovery = m},
                     observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(Base()));

        // The other side: a copy of the set cut elsewhere, its recovery pieces moved
        // beside the victim's.
        QTemporaryDir elsewhere;
        const QString copy = elsewhere.filePath(QStringLiteral("set.bin"));
        QByteArray other = data;
        int otherM = 1;
        if (plant == QLatin1String("changed-last") || plant == QLatin1String("crc-and-own-other-cut"))
            other[length - 5] = char(other[length - 5] ^ 0x55);
        else if (plant == QLatin1String("every-piece")) {
            other = TestFiles::Pattern(length, 99);
            otherM = 4;
        } else if (plant.startsWith(QLatin1String("extra-recovery")))
            otherM = 4;
        QStringList planted;
        if (!plant.isEmpty()) {
            QVERIFY(TestFiles::WriteFile(copy, other));
            QCOMPARE(RunSplit({.sourcePath = copy, .pieceSize = 3000, .bufferSize = 4096, .recovery = otherM},
                         observer),
                RunOutcome::Completed);
            for (int r = plant.startsWith(QLatin1String("extra-recovery")) ? m + 1 : 1; r <= otherM; ++r) {
                const QString to = SetFiles(Base()).RecoveryPiece(r);
                QVERIFY(QFile::copy(SetFiles(copy).RecoveryPiece(r), to));
                planted << to;
                if (plant != QLatin1String("crc-and-own-other-cut")
                    && plant != QLatin1String("extra-recovery-own"))
                    QVERIFY2(::chown(QFile::encodeName(to).constData(), 65534, 65534) == 0,
                        qPrintable(qt_error_string()));
            }
        }
        if (plant == QLatin1String("crc-and-own-other-cut")) {
            const quint32 crc = Crc32(0, data.constData(), data.size());
            QVERIFY(TestFiles::WriteFile(SetFiles(Base()).Crc(),
                QStringLiteral("filename=set.bin\nsize=%1\ncrc32=%2\n")
                    .arg(length)
                    .arg(crc, 8, 16, QLatin1Char('0'))
                    .toUtf8()));
        }
        QMap<QString, QByteArray> before;
        for (const QString& name : TestFiles::Names(m_dir->path()))
            before[name] = TestFiles::ReadFile(m_dir->filePath(name));

        SetAssessment set = AssessSet(First(), SetChecks::Read);
        // Another user's files are never among those that go with the set.
        for (const PieceStamp& own : set.RecoveryPieces())
            QVERIFY2(!planted.contains(own.path) || plant.endsWith(QLatin1String("other-cut")),
                qPrintable(own.path));
        const SetCheck check = CheckSet(set);
        QCOMPARE(check.Good(), checkPasses);
        for (const SetCheckLine& line : check.lines) {
            QVERIFY2(line.verdict != SetCheckLine::Verdict::Damaged, qPrintable(line.name));
            QVERIFY2(line.subject != SetCheckLine::Subject::Set || line.lost == 0, qPrintable(line.name));
        }
        for (const QString& path : planted) {
            const QString name = QFileInfo(path).fileName();
            QVERIFY2(std::any_of(check.lines.begin(), check.lines.end(),
                         [&](const SetCheckLine& line) {
                             return line.name == name
                                 && (line.verdict == SetCheckLine::Verdict::NotTrustedOwner
                                     || line.verdict == SetCheckLine::Verdict::NotTrustedUnlisted
                                     || line.verdict == SetCheckLine::Verdict::NotTrustedOtherCut);
                         }),
                qPrintable(name + QStringLiteral(" is not said to be untrusted")));
        }

        const QString joined = m_dir->filePath(QStringLiteral("joined"));
        JoinReport report;
        QCOMPARE(RunJoin({.firstPiece = First(), .bufferSize = 4096, .report = &report, .targetPath = joined},
                     observer),
            RunOutcome::Completed);
        QCOMPARE(report.rebuilt, QStringList());
        QVERIFY(TestFiles::ReadFile(joined) == data);
        QVERIFY(QFile::remove(joined));

        SetAssessment again = AssessSet(First(), SetChecks::Read);
        RepairReport repaired;
        RepairSet(again, repaired, [] { return false; });
        QCOMPARE(repaired.rebuilt, QStringList());
        QCOMPARE(repaired.remade, QStringList());
        for (auto file = before.cbegin(); file != before.cend(); ++file)
            QVERIFY2(
                TestFiles::ReadFile(m_dir->filePath(file.key())) == file.value(), qPrintable(file.key()));

        // Recovery pieces the join found to be of another cut are not the set's: they
        // stay when the set goes after its join.
        if (plant == QLatin1String("crc-and-own-other-cut")) {
            QCOMPARE(report.setAside, QStringList {QStringLiteral("set.bin.rec001")});
            const JoinPlan plan = PlanJoin({.firstPiece = First(), .folder = m_dir->path()});
            QVERIFY(DeleteJoinedPieces(plan, report, RemoveHow::Permanently, observer));
            QVERIFY(!ItemExists(First()));
            QVERIFY(ItemExists(SetFiles(Base()).RecoveryPiece(1)));
        }
    }

    // A private set stays private: the checksum file and the recovery pieces get the
    // pieces' permissions, and a repair later, under another umask, writes pieces and
    // recovery pieces back with the set's.
    void privateSetStaysPrivate()
    {
        QVERIFY(TestFiles::WriteFile(Base(), TestFiles::Pattern(11000, 4)));
        RecordingObserver observer;
        const mode_t before = ::umask(077);
        const RunOutcome split = RunSplit(
            {.sourcePath = Base(), .pieceSize = 3000, .bufferSize = 4096, .recovery = 2}, observer);
        ::umask(022);
        QCOMPARE(split, RunOutcome::Completed);
        const auto mode = [](const QString& path) { return ModeOf(path).value_or(-1); };
        for (const QString& path :
            {SetFiles(Base()).Piece(1), SetFiles(Base()).Checksums(), SetFiles(Base()).RecoveryPiece(2)})
            QCOMPARE(mode(path), 0600);
        QVERIFY(QFile::remove(SetFiles(Base()).Piece(3)));
        QVERIFY(QFile::remove(SetFiles(Base()).RecoveryPiece(1)));
        SetAssessment set = AssessSet(First(), SetChecks::Read);
        RepairReport report;
        const RunOutcome repaired = RepairSet(set, report, [] { return false; });
        ::umask(before);
        QCOMPARE(repaired, RunOutcome::Completed);
        QCOMPARE(report.rebuilt, QStringList {QStringLiteral("set.bin.003")});
        QCOMPARE(mode(SetFiles(Base()).Piece(3)), 0600);
        QCOMPARE(mode(SetFiles(Base()).RecoveryPiece(1)), 0600);
    }

    // The pieces take the file's permission bits, everything beside them the pieces',
    // and the joined file what every piece allows; the umask still takes its share.
    void modesFollowTheFile_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("expected");
        QTest::newRow("a private file under 022") << 0600 << 022 << 0600;
        QTest::newRow("a group-readable file under 022") << 0640 << 022 << 0640;
        QTest::newRow("an open file under 022") << 0644 << 022 << 0644;
        QTest::newRow("an open file under 077") << 0644 << 077 << 0600;
        QTest::newRow("a private file under 077") << 0600 << 077 << 0600;
    }

    void modesFollowTheFile()
    {
        QFETCH(int, source);
        QFETCH(int, umask);
        QFETCH(int, expected);
        QVERIFY(TestFiles::WriteFile(Base(), TestFiles::Pattern(7000, 4)));
        QVERIFY(::chmod(NativePath(Base()).constData(), static_cast<mode_t>(source)) == 0);
        const mode_t before = ::umask(static_cast<mode_t>(umask));
        const auto restore = qScopeGuard([before] { ::umask(before); });
        RecordingObserver observer;
        QCOMPARE(
            RunSplit({.sourcePath = Base(), .pieceSize = 3000, .bufferSize = 4096, .recovery = 1}, observer),
            RunOutcome::Completed);
        const auto mode = [](const QString& path) { return ModeOf(path).value_or(-1); };
        for (const QString& path : {SetFiles(Base()).Piece(1), SetFiles(Base()).Piece(3),
                 SetFiles(Base()).Checksums(), SetFiles(Base()).RecoveryPiece(1)})
            QVERIFY2(
                mode(path) == expected, qPrintable(QStringLiteral("%1: %2").arg(path).arg(mode(path), 0, 8)));
        const QString joined = m_dir->filePath(QStringLiteral("joined"));
        QCOMPARE(RunJoin({.firstPiece = First(), .bufferSize = 4096, .targetPath = joined}, observer),
            RunOutcome::Completed);
        QCOMPARE(mode(joined), expected);
        // One private piece among open ones makes a private joined file.
        if (expected == 0644) {
            QVERIFY(::chmod(NativePath(SetFiles(Base()).Piece(2)).constData(), 0600) == 0);
            QVERIFY(QFile::remove(joined));
            QCOMPARE(RunJoin({.firstPiece = First(), .bufferSize = 4096, .targetPath = joined}, observer),
                RunOutcome::Completed);
            QCOMPARE(mode(joined), 0600);
        }
    }

    // A disk that fills up while a join writes a rebuilt piece is a full disk, never
    // a piece that could not be read.
    void fullDiskWhileRebuilding()
    {
        QVERIFY(TestFiles::WriteFile(Base(), TestFiles::Pattern(11000, 6)));
        RecordingObserver observer;
        QCOMPARE(
            RunSplit({.sourcePath = Base(), .pieceSize = 3000, .bufferSize = 4096, .recovery = 1}, observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(Base()));
        QVERIFY(QFile::remove(SetFiles(Base()).Piece(4))); // bytes 9000 to 11000
        JoinReport report;
        RunOutcome outcome = RunOutcome::Completed;
        {
            const FileSizeLimit limit(10000);
            QVERIFY(limit.isActive());
            outcome = RunJoin({.firstPiece = First(), .bufferSize = 4096, .report = &report}, observer);
        }
        QCOMPARE(outcome, RunOutcome::Failed);
        QCOMPARE(report.problem, JoinReport::Problem::NoRoom);
        QCOMPARE(JoinProblemText(report),
            QStringLiteral(
                "There is not enough room on the disk for set.bin; nothing was written and the pieces "
                "are unchanged"));
        QVERIFY(!QFileInfo::exists(Base()));
    }

    // A CRC file names its file by the last part of the path it was written with, in
    // any letter case (files written on Windows): such a file checks the set, and a
    // damaged set is refused; one about a really different name checks nothing, and
    // the join says the pieces were not checked.
    void crcFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("checks");
        const QString set = QStringLiteral("set.bin");
        QTest::newRow("another letter case") << set << QStringLiteral("SET.BIN") << true;
        QTest::newRow("a relative path") << set << QStringLiteral("./set.bin") << true;
        QTest::newRow("an absolute path") << set << QStringLiteral("/x/set.bin") << true;
        QTest::newRow("a Windows path") << set << QStringLiteral("C:\\x\\Set.Bin") << true;
        QTest::newRow("another file") << set << QStringLiteral("other.bin") << false;
        // The same bytes, not valid UTF-8, on both sides.
        QTest::newRow("a Latin-1 name")
            << PathFromNative("s\xe9t.bin") << PathFromNative("s\xe9t.bin") << true;
    }

    void crcFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, named);
        QFETCH(bool, checks);
        const TestFiles::EmptiedByBytes emptied(m_dir->path());
        const QString base = m_dir->filePath(name);
        const QByteArray data = TestFiles::Pattern(5000, 2);
        for (int n = 1; n <= 3; ++n)
            QVERIFY(TestFiles::WriteFile(PieceFilePath(base, n), data.mid((n - 1) * 2000, 2000)));
        QVERIFY(TestFiles::WriteFile(SetFiles(base).Crc(),
            NativePath(QStringLiteral("filename=%1\nsize=5000\ncrc32=%2\n")
                           .arg(named)
                           .arg(Crc32(0, data.constData(), data.size()), 8, 16, QLatin1Char('0')))));
        QByteArray second = TestFiles::ReadFile(PieceFilePath(base, 2));
        second[7] = char(second[7] ^ 1);
        QVERIFY(TestFiles::WriteFile(PieceFilePath(base, 2), second));
        RecordingObserver observer;
        JoinReport report;
        const RunOutcome outcome = RunJoin(
            {.firstPiece = PieceFilePath(base, 1), .bufferSize = 4096, .report = &report}, observer);
        if (checks) {
            QCOMPARE(outcome, RunOutcome::Failed);
            QCOMPARE(report.problem, JoinReport::Problem::CrcDiffers);
            return;
        }
        QCOMPARE(outcome, RunOutcome::Completed);
        QCOMPARE(report.unchecked, QStringLiteral("set.bin.crc"));
        QCOMPARE(EngineTexts::SetNotChecked(report.unchecked, report.uncheckedForeign),
            QStringLiteral("The pieces were not checked: set.bin.crc is about another file."));
        SetAssessment set = AssessSet(First(), SetChecks::Read);
        QCOMPARE(CheckSet(set).problem, SetCheck::Problem::NothingToCheck);
    }

    // Another user who plants a piece in a slot the user's set has lost (and a CRC
    // file over it) becomes no owner of the set: the user's own recovery pieces still
    // speak for it, the planted piece is not read, and the join and the repair give
    // back the user's bytes.
    void aPlantedPieceOwnsNothing()
    {
        const QByteArray data = TestFiles::Pattern(11000, 12);
        QVERIFY(TestFiles::WriteFile(Base(), data));
        RecordingObserver observer;
        QCOMPARE(RunSplit({.sourcePath = Base(),
                              .pieceSize = 3000,
                              .bufferSize = 4096,
                              .checksums = false,
                              .recovery = 2},
                     observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(Base()));
        QByteArray planted = data.left(3000);
        planted[10] = char(planted[10] ^ 0x40);
        QVERIFY(TestFiles::WriteFile(First(), planted));
        const QByteArray theirs = planted + data.mid(3000);
        const quint32 crc = Crc32(0, theirs.constData(), theirs.size());
        QVERIFY(TestFiles::WriteFile(SetFiles(Base()).Crc(),
            QStringLiteral("filename=set.bin\nsize=11000\ncrc32=%1\n")
                .arg(crc, 8, 16, QLatin1Char('0'))
                .toUtf8()));
        for (const QString& path : {First(), SetFiles(Base()).Crc()})
            QVERIFY2(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0,
                qPrintable(qt_error_string()));

        SetAssessment set = AssessSet(First(), SetChecks::Read);
        QVERIFY(set.Rebuilds());
        const SetCheck check = CheckSet(set);
        QVERIFY(std::any_of(check.lines.begin(), check.lines.end(), [](const SetCheckLine& line) {
            return line.name == QLatin1String("set.bin.001")
                && line.verdict == SetCheckLine::Verdict::NotTrustedOwner;
        }));
        QVERIFY(std::any_of(check.lines.begin(), check.lines.end(), [](const SetCheckLine& line) {
            return line.subject == SetCheckLine::Subject::Set
                && line.verdict == SetCheckLine::Verdict::CanBeRebuilt;
        }));
        QVERIFY(!check.Good());

        const QString joined = m_dir->filePath(QStringLiteral("joined"));
        const JoinPlan plan = PlanJoin({.firstPiece = First(), .folder = m_dir->path()});
        QCOMPARE(plan.Refusal(), nullptr);
        JoinReport report;
        QCOMPARE(RunJoin({.firstPiece = First(),
                             .bufferSize = 4096,
                             .set = plan.set,
                             .report = &report,
                             .targetPath = joined},
                     observer),
            RunOutcome::Completed);
        QCOMPARE(report.rebuilt, QStringList {QStringLiteral("set.bin.001")});
        QVERIFY(TestFiles::ReadFile(joined) == data);
        // "Delete piece files when done" takes the user's own pieces and leaves the
        // planted one where it is.
        QVERIFY(DeleteJoinedPieces(plan, report, RemoveHow::Permanently, observer));
        QCOMPARE(TestFiles::ReadFile(First()), planted);
        QVERIFY(!QFileInfo::exists(SetFiles(Base()).Piece(2)));
        QVERIFY(!QFileInfo::exists(SetFiles(Base()).RecoveryPiece(1)));
    }

    // Another user's file in a lost recovery piece's place is not the repair's to
    // replace: the repair writes back what it can (a lost data piece), then says which
    // recovery piece it could not make again and why, and does not report success.
    void aStrangerInARecoveryPiecesPlace()
    {
        const QByteArray data = TestFiles::Pattern(5000, 14);
        QVERIFY(TestFiles::WriteFile(Base(), data));
        RecordingObserver observer;
        QCOMPARE(
            RunSplit({.sourcePath = Base(), .pieceSize = 2000, .bufferSize = 4096, .recovery = 2}, observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(Base()));
        QVERIFY(QFile::remove(SetFiles(Base()).Piece(2)));
        const QString slot = SetFiles(Base()).RecoveryPiece(2);
        QVERIFY(TestFiles::WriteFile(slot, "theirs"));
        QVERIFY2(
            ::chown(QFile::encodeName(slot).constData(), 65534, 65534) == 0, qPrintable(qt_error_string()));
        SetAssessment set = AssessSet(First(), SetChecks::Read, Recovery::Lines::CheckNow);
        RepairReport report;
        QCOMPARE(RepairSet(set, report, [] { return false; }), RunOutcome::Failed);
        QCOMPARE(report.rebuilt, QStringList {QStringLiteral("set.bin.002")});
        QCOMPARE(report.problem, RepairReport::Problem::NotRemade);
        QCOMPARE(RepairProblemText(report),
            QStringLiteral("set.bin.rec002 could not be made again: another user's file stands in its place, "
                           "and it is not this program's to replace; move it away and repair again"));
        QCOMPARE(TestFiles::ReadFile(slot), QByteArray("theirs"));
        QVERIFY(TestFiles::ReadFile(SetFiles(Base()).Piece(2)) == data.mid(2000, 2000));
    }

    // A piece file past a set with recovery pieces: the user's own is a further piece
    // (the set may be another cut), and every front refuses; one another user could
    // have put there is not the set's, and stops nothing: the fronts join the set
    // whole, and the set check passes.
    void aPieceFilePastTheSet_data()
    {
        QTest::addColumn<bool>("stranger");
        QTest::newRow("the user's own") << false;
        QTest::newRow("another user's") << true;
    }

    void aPieceFilePastTheSet()
    {
        QFETCH(bool, stranger);
        const QByteArray data = TestFiles::Pattern(5000, 13);
        QVERIFY(TestFiles::WriteFile(Base(), data));
        RecordingObserver observer;
        QCOMPARE(
            RunSplit({.sourcePath = Base(), .pieceSize = 2000, .bufferSize = 4096, .recovery = 1}, observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(Base()));
        const QString past = SetFiles(Base()).Piece(4);
        QVERIFY(TestFiles::WriteFile(past, "more"));
        if (stranger)
            QVERIFY2(::chown(QFile::encodeName(past).constData(), 65534, 65534) == 0,
                qPrintable(qt_error_string()));
        const Verdict expected = stranger ? Whole() : Verdict {Verdict::Kind::ChecksumsRefuse, {}};
        QCOMPARE(OfPlan(), expected);
        // The set check names the user's own piece past the set, NOT LISTED, and fails.
        SetAssessment checked = AssessSet(First(), SetChecks::Read);
        const SetCheck check = CheckSet(checked);
        QCOMPARE(check.Good(), stranger);
        QCOMPARE(
            std::any_of(check.lines.begin(), check.lines.end(),
                [](const SetCheckLine& line) { return line.verdict == SetCheckLine::Verdict::NotListed; }),
            !stranger);
        QCOMPARE(OfJoin(m_dir->filePath(QStringLiteral("joined"))), expected);
        for (const StreamOutput::Into into : StreamOutput::kBoth)
            QCOMPARE(OfStream(into), expected);
        QCOMPARE(OfRepair(), expected);
        if (stranger)
            QVERIFY(TestFiles::ReadFile(m_dir->filePath(QStringLiteral("joined"))) == data);
    }

    // Stop reaches the set check and the repair while they read: they end at once,
    // say so, and write nothing; a piece not read whole is not called damaged.
    void checkAndRepairStop()
    {
        QVERIFY(TestFiles::WriteFile(Base(), TestFiles::Pattern(5 * 1048576, 3)));
        RecordingObserver observer;
        QCOMPARE(RunSplit({.sourcePath = Base(), .pieceSize = 1048576, .bufferSize = 65536, .recovery = 2},
                     observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(Base()));
        QVERIFY(QFile::remove(SetFiles(Base()).Piece(2)));
        const QStringList before = TestFiles::Names(m_dir->path());
        std::atomic<int> asked {0};
        const auto stopSoon = [&asked] { return ++asked > 2; };

        SetAssessment set = AssessSet(First(), SetChecks::Read);
        QCOMPARE(CheckSet(set, stopSoon).problem, SetCheck::Problem::Stopped);
        QCOMPARE(set.Lost(), set.Missing()); // nothing found damaged

        asked = 0;
        SetAssessment again = AssessSet(First(), SetChecks::Read);
        RepairReport report;
        QCOMPARE(RepairSet(again, report, stopSoon), RunOutcome::Stopped);
        QCOMPARE(report.rebuilt, QStringList());
        QCOMPARE(TestFiles::Names(m_dir->path()), before);
    }
};

QTEST_GUILESS_MAIN(TestSetAssessment)
#include "tst_set_assessment.moc"
