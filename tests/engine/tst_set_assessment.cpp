// One verdict on a set, whoever asks: the plan before a join, the join itself, the set
// check and the repair each look at the same set and must agree on whether it is
// whole, which pieces are rebuilt, or why it cannot be used.

#include "engine/pieces/checksums.h"
#include "engine/pieces/piece_files.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/runs/join_run.h"
#include "engine/runs/run_plan.h"
#include "engine/runs/set_check.h"
#include "engine/runs/split_run.h"
#include "engine/sets/set_assessment.h"
#include "support/recording_observer.h"
#include "support/recovery_cases.h"
#include "support/test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// What one of them said of the set.
struct Verdict {
    enum class Kind { Whole, Rebuilds, TooManyLost, ChecksumsRefuse };
    Kind kind = Kind::Whole;
    QStringList named; // the pieces rebuilt, or those too many lost
    friend bool operator==(const Verdict&, const Verdict&) = default;
};

QString Describe(const Verdict& verdict)
{
    static const char* const kinds[] = {"whole", "rebuilds", "too many lost", "checksums refuse"};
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
    QString First() const { return PieceFilePath(Base(), 1); }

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
        if (report.problem == JoinReport::Problem::TooManyLost)
            return {Verdict::Kind::TooManyLost, report.lost};
        if (report.problem == JoinReport::Problem::Checksums)
            return {Verdict::Kind::ChecksumsRefuse, {}};
        if (outcome != RunOutcome::Completed)
            return {Verdict::Kind::ChecksumsRefuse, {JoinProblemText(report)}};
        return report.rebuilt.isEmpty() ? Whole() : Verdict {Verdict::Kind::Rebuilds, report.rebuilt};
    }

    Verdict OfCheck()
    {
        SetAssessment set = AssessSet(First(), true);
        const SetCheck check = CheckSet(set);
        if (check.problem == SetCheck::Problem::Checksums)
            return {Verdict::Kind::ChecksumsRefuse, {}};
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
        SetAssessment set = AssessSet(First(), true);
        RepairReport report;
        const RunOutcome outcome = RepairSet(set, report, [] { return false; });
        if (report.problem == RepairReport::Problem::TooManyLost)
            return {Verdict::Kind::TooManyLost, report.lost};
        if (report.problem == RepairReport::Problem::Checksums)
            return {Verdict::Kind::ChecksumsRefuse, {}};
        if (outcome != RunOutcome::Completed)
            return {Verdict::Kind::ChecksumsRefuse, {RepairProblemText(report)}};
        return report.rebuilt.isEmpty() ? Whole() : Verdict {Verdict::Kind::Rebuilds, report.rebuilt};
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
        QTest::addColumn<QString>("sidecar"); // what becomes of set.bin.sha256
        QTest::addColumn<Verdict::Kind>("kind");
        QTest::addColumn<QStringList>("named");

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
            << K::ChecksumsRefuse << QStringList();
        QTest::newRow("a line about another file")
            << qint64(12500) << 2 << QString() << QStringLiteral("foreign") << K::Whole << QStringList();
        QTest::newRow("as many lost as recovery pieces") << qint64(12500) << 2 << QStringLiteral("d4 d9")
                                                         << QString() << K::Rebuilds << names({"004", "009"});
        QTest::newRow("one lost past the recovery pieces")
            << qint64(12500) << 2 << QStringLiteral("d4 d6 d9") << QString() << K::TooManyLost
            << names({"004", "006", "009"});
        QTest::newRow("a damaged recovery piece, one piece lost")
            << qint64(12500) << 2 << QStringLiteral("p1 d7") << QString() << K::Rebuilds << names({"007"});
        QTest::newRow("a damaged recovery piece, as many lost as there were recovery pieces") << qint64(
            12500) << 2 << QStringLiteral("p1 d7 d8") << QString() << K::TooManyLost << names({"007", "008"});
        QTest::newRow("the first lost")
            << qint64(12500) << 1 << QStringLiteral("d1") << QString() << K::Rebuilds << names({"001"});
        QTest::newRow("the last lost")
            << qint64(12500) << 1 << QStringLiteral("dL") << QString() << K::Rebuilds << names({"013"});
        QTest::newRow("the empty last piece lost")
            << qint64(13000) << 1 << QStringLiteral("dL") << QString() << K::Rebuilds << names({"014"});
        QTest::newRow("nothing lost")
            << qint64(12500) << 1 << QString() << QString() << K::Whole << QStringList();
    }

    void oneVerdict()
    {
        QFETCH(qint64, length);
        QFETCH(int, m);
        QFETCH(QString, change);
        QFETCH(QString, sidecar);
        QFETCH(Verdict::Kind, kind);
        QFETCH(QStringList, named);
        const QByteArray data = TestFiles::Pattern(length, 3);
        QVERIFY(TestFiles::WriteFile(Base(), data));
        RecordingObserver observer;
        QCOMPARE(
            RunSplit({.sourcePath = Base(), .pieceSize = 1000, .bufferSize = 4096, .recovery = m}, observer),
            RunOutcome::Completed);
        QVERIFY(QFile::remove(Base()));
        QVERIFY(RecoveryCases::Damage(Base(), static_cast<int>(PieceCount(length, 1000)), change));
        const QString sums = ChecksumFilePath(Base());
        if (sidecar == QLatin1String("unreadable"))
            QVERIFY(TestFiles::WriteFile(sums, "this is not a checksum file\n"));
        else if (sidecar == QLatin1String("foreign"))
            QVERIFY(TestFiles::WriteFile(
                sums, TestFiles::ReadFile(sums) + QByteArray(64, 'a') + "  notes.txt\n"));
        // Something stands where the joined file goes: a refusal must come before the question.
        QVERIFY(TestFiles::WriteFile(Base(), "an older file"));

        const Verdict expected {kind, named};
        const Verdict plan = OfPlan();
        QVERIFY2(plan == expected, qPrintable(QStringLiteral("plan: ") + Describe(plan)));
        const Verdict check = OfCheck();
        QVERIFY2(check == expected, qPrintable(QStringLiteral("check: ") + Describe(check)));
        const Verdict join = OfJoin(m_dir->filePath(QStringLiteral("joined")));
        QVERIFY2(join == expected, qPrintable(QStringLiteral("join: ") + Describe(join)));
        if (kind == Verdict::Kind::Whole || kind == Verdict::Kind::Rebuilds)
            QVERIFY(TestFiles::ReadFile(m_dir->filePath(QStringLiteral("joined"))) == data);
        const Verdict repair = OfRepair();
        QVERIFY2(repair == expected, qPrintable(QStringLiteral("repair: ") + Describe(repair)));
        // After a repair the set is whole to all of them.
        if (kind == Verdict::Kind::Rebuilds) {
            QCOMPARE(OfCheck(), Whole());
            QCOMPARE(OfPlan(), Whole());
        }
    }
};

QTEST_GUILESS_MAIN(TestSetAssessment)
#include "tst_set_assessment.moc"
