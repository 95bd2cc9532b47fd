#pragma once

// One look at a set of pieces, taken once from what is on disk and shared by the plan,
// the join, the set check (`sundra-cli verify`) and the repair: which pieces stand
// where, which are missing, what the checksum files say, which recovery pieces can be
// trusted, and so whether the set can be joined as it is, rebuilt, or neither. Every
// "too many lost" decision is made here and nowhere else.
//
// What reading the pieces finds (a damaged piece, a damaged recovery piece) is added
// to the same assessment, so that the verdict of a join that has read every piece and
// of a check that has read every file is still this one rule.

#include "engine/files/raw_file.h"
#include "engine/pieces/piece_files.h"
#include "engine/pieces/set_checksums.h"
#include "engine/pieces/set_files.h"
#include "engine/recovery/recovery_pieces.h"
#include "engine/sets/whole_sums.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// Whether the set's checksum files and recovery pieces are read (Ignore: an unchecked
// join, `--no-check`).
enum class SetChecks { Read, Ignore };

// Made by AssessSet; what reading the set finds goes in through Learn, and every
// verdict is asked of it: nothing outside changes what it holds.
class SetAssessment {
public:
    // What reading the set found, told through Learn, the one door.
    struct Found {
        enum class What {
            PieceDamaged, // data piece `number` does not match its checksum once read
            RecoveryDamaged, // recovery piece `number`'s payload is not what its trailer says
            RecoveryWhole, // recovery piece `number`'s payload was read and is whole
            // The recovery pieces call a piece damaged, and the pieces as they stand
            // were read (`everyPieceRead`) with the whole-file checks worked out over
            // them (`whole`): when every piece is there and those checks
            // vouch for them, the recovery pieces describe another cut of the file, are
            // not the set's, and nothing is rebuilt from them.
            OtherCut,
            // A rebuild gave pieces the SHA-256s `rebuiltHex` (by number), and
            // `standingHex` are those of the pieces standing there as read. A standing
            // piece the rebuild gives back as it stands is whole, and the line the
            // recovery trailers give it is what is damaged (without a checksum file's
            // piece lines nothing else says what the piece must be): the line takes the
            // piece's value, the piece is no longer lost, and the recovery pieces,
            // whose trailers all carry the damaged line, are damaged (a repair makes
            // them again).
            RebuiltAsStanding,
        };
        What what = What::PieceDamaged;
        int number = 0;
        std::map<int, QByteArray> rebuiltHex;
        std::map<int, QByteArray> standingHex;
        WholeValues whole;
        bool everyPieceRead = false;
    };
    // Takes what reading found; true when it changed the set's verdict (a piece or
    // recovery piece newly damaged or whole, the recovery pieces set aside, a piece
    // found whole after all).
    bool Learn(const Found& found);

    // The set's files, and its base: the first piece minus ".001".
    const SetFiles& Files() const { return m_files; }
    const QString& Base() const { return m_files.Base(); }
    // The checksum files and recovery pieces were read (off only for an unchecked join).
    bool Checked() const { return m_checked; }
    // The data pieces that stand there, in number order: what a join reads. Each stamp
    // gives where the piece is; Numbers() gives each one's number in the set.
    const PieceSet& Pieces() const { return m_pieces; }
    const std::vector<int>& Numbers() const { return m_numbers; }
    // The index in Pieces() of data piece n, when it stands there.
    std::optional<size_t> IndexOf(int n) const;
    // Data pieces the recovery pieces describe that do not stand there.
    const std::vector<int>& Missing() const { return m_missing; }
    // A plain set: the first missing piece below one that stands (its file name).
    const QString& Gap() const { return m_gap; }
    // What the checksum files say, as they say it.
    const SetChecksums& Checks() const { return m_checks; }
    // A piece file standing past the last piece the recovery pieces describe.
    const std::optional<SetChecksums>& Beyond() const { return m_beyond; }
    // The set as its trusted recovery pieces describe it (only when Rebuilds()).
    const Recovery::Trailer& Described() const { return m_recovery->set; }
    // The recovery pieces that can still be used, ascending; none for a plain set.
    const std::vector<int>& UsableRecovery() const
    {
        static const std::vector<int> kNone;
        return m_recovery ? m_recovery->usable : kNone;
    }
    // The set's recovery pieces standing there (they go with the pieces after a join);
    // none that another user could have put there or that the checksum file disowns.
    const PieceSet& RecoveryPieces() const { return m_recoveryPieces; }
    // Recovery pieces made by a newer version of the program: not damaged, but of no
    // use to this one, and never made again over.
    const QStringList& NewerRecovery() const { return m_newerRecovery; }
    // Data pieces another user could have put there: in a set with recovery pieces,
    // not read and counted as damaged; in a plain set, joined only with the user's word.
    const QStringList& DistrustedPieces() const { return m_distrustedPieces; }
    // Recovery pieces of two cuts of the file that the pieces do not tell apart.
    const std::optional<SetChecksums>& TwoCuts() const { return m_twoCuts; }
    // Recovery pieces beside the set that are not taken as its own, and why (another
    // user could have put them there; NAME.sha256 does not list them; they describe
    // another cut of the file). Checksum files another user could have put there are
    // in Checks().distrusted.
    const std::vector<Recovery::Distrusted>& Distrusted() const { return m_distrusted; }
    // Recovery pieces whose payloads were read and found whole, ascending.
    const std::vector<int>& WholeRecovery() const { return m_wholeRecovery; }
    // The set's recovery pieces that cannot be used: a trailer that does not read, a
    // payload or a trailer's line found damaged (by name).
    const QStringList& DamagedRecovery() const { return m_damagedRecovery; }
    // The joined file's bytes.
    qint64 Length() const { return m_length; }

    // The set has recovery pieces to rebuild from.
    bool Rebuilds() const { return m_recovery.has_value(); }
    // The file at path may speak for the set: it belongs to one of its trusted owners
    // (the user who looks, and the owner of its pieces when every piece standing
    // there has the same one).
    bool Trusts(const QString& path) const { return BelongsTo(path, m_trustedOwners); }
    bool Trusts(const RawFile& file) const { return BelongsTo(file, m_trustedOwners); }
    // Recovery pieces that can still be used.
    int RecoveryCount() const;
    // Pieces missing or damaged, ascending.
    std::vector<int> Lost() const;
    // The one rule: more pieces are lost than recovery pieces can rebuild.
    bool TooManyLost() const;
    // Why the checksum files forbid the join, when they do. With recovery pieces a
    // piece they list that is missing is one to rebuild, not a refusal, and their
    // CRC-32 says nothing until the pieces are put back.
    const SetChecksums* ChecksumRefusal() const;
    // The pieces a join puts in the file: all the set's, rebuilt ones too.
    qint64 PieceCount() const;
    // The CRC file checks the joined bytes: there is one, about a file of this length.
    bool CrcApplies() const { return m_checks.crc && m_checks.crc->size == m_length; }
    // Something checks the file put together as a whole: its SHA-256 line, or a CRC
    // file that applies.
    bool HasWholeChecks() const { return !m_checks.wholeHex.isEmpty() || CrcApplies(); }
    // The whole-file checks against what was worked out over every byte of the file
    // put together, in order (each check only when its value was worked out). Which fails first, by its file;
    // none when every check made holds.
    struct WholeFailure {
        enum class Check { Sha256, Crc } check = Check::Sha256;
        QString file; // the checksum file's or the CRC file's name
    };
    std::optional<WholeFailure> WholeCheckFails(const WholeValues& whole) const;
    // The set has whole-file checks, and each was worked out and holds.
    bool WholeChecksVouch(const WholeValues& whole) const;

    // Where data piece n stands, or would stand.
    QString PathOf(int n) const { return m_files.Piece(n); }
    // The file names of data pieces, by number.
    QStringList NamesOf(const std::vector<int>& numbers) const;
    // The SHA-256 each piece of Pieces() must have, by index (ExpectedHex).
    std::vector<QByteArray> PieceLines() const;
    // The SHA-256 piece `index` of Pieces() must have; empty when nothing says.
    QByteArray ExpectedHex(size_t index) const;
    // Where piece `index`'s bytes go in the joined file, and how many of them belong.
    qint64 PlaceOf(size_t index) const;
    qint64 BytesOf(size_t index) const;
    // Every data piece's path, by number, for reading the survivors of a rebuild.
    std::vector<QString> DataPaths() const;

    // Piece `index` of Pieces() is known to be damaged (longer than its place, another
    // user's, or found so by reading).
    bool IsDamaged(size_t index) const
    {
        return std::find(m_damaged.begin(), m_damaged.end(), m_numbers[index]) != m_damaged.end();
    }

private:
    friend SetAssessment AssessSet(const QString&, SetChecks, Recovery::Lines);
    friend std::vector<int> CheckRecoveryPayloads(SetAssessment&, int, const std::function<bool()>&);
    friend bool ReadRecoveryPayload(
        SetAssessment&, int, const std::function<void(const char*, qint64)>&, const std::function<bool()>&);

    void TakeDescribedPieces();
    void TakeRunOfPieces(const QString& firstPiece);
    void TakeRecoveryPieces(Recovery::Lines lines);
    void NoteDisagreements();
    std::optional<bool> PayloadWhole(
        int n, const std::function<void(const char*, qint64)>& payload, const std::function<bool()>& stop);
    bool NotePieceDamaged(int n);
    bool NoteRecoveryDamaged(int n);
    bool NoteRecoveryWhole(int n);
    bool NoteRebuiltAsStanding(
        const std::map<int, QByteArray>& rebuiltHex, const std::map<int, QByteArray>& standingHex);

    SetFiles m_files;
    bool m_checked = false;
    PieceSet m_pieces;
    std::vector<int> m_numbers;
    std::vector<int> m_missing;
    QString m_gap;
    SetChecksums m_checks;
    std::optional<SetChecksums> m_beyond;
    // The recovery pieces whose trailers can be trusted; none for a plain set.
    std::optional<Recovery::Available> m_recovery;
    PieceSet m_recoveryPieces;
    QStringList m_newerRecovery;
    std::vector<uid_t> m_trustedOwners;
    QStringList m_distrustedPieces;
    // A CRC file that gives another size than the recovery pieces' file length.
    std::optional<SetChecksums> m_crcDisagrees;
    std::optional<SetChecksums> m_twoCuts;
    std::vector<Recovery::Distrusted> m_distrusted;
    // Data pieces found damaged: longer than their place now, another user's, or not
    // matching their checksum once read.
    std::vector<int> m_damaged;
    std::vector<int> m_wholeRecovery;
    QStringList m_damagedRecovery;
    qint64 m_length = 0;
};

// Looks at the set whose first piece is given (it need not stand there when recovery
// pieces do). With SetChecks::Ignore, the checksum files and recovery pieces are not read
// and the set is the plain run of pieces from 001. Only files that belong to the user
// who looks, to the owner of every piece standing there, or to the superuser speak
// for the set: a checksum file or recovery piece another user could have put beside
// it is not read, and neither, in a set with recovery pieces, is such a data piece.
// `lines`: whether the recovery pieces the checksum file lists are read whole now
// (verify, repair) or only when one is about to be used (a join).
SetAssessment AssessSet(
    const QString& firstPiece, SetChecks checks, Recovery::Lines lines = Recovery::Lines::WhenUsed);

// Reads the payloads of the usable recovery pieces not yet known to be whole and
// checks each against its trailer's hash, until `wanted` are known whole (all of them
// when wanted is negative); those that are not are noted. The numbers of those known
// whole, ascending.
// `stop` ends the reading early (nothing is noted of a piece not read whole).
inline constexpr int kAllRecoveryPieces = -1; // `wanted`: every usable one
std::vector<int> CheckRecoveryPayloads(
    SetAssessment& set, int wanted = kAllRecoveryPieces, const std::function<bool()>& stop = nullptr);
// Reads recovery piece n (usable) once: checks it as CheckRecoveryPayloads does,
// noting what it found, and hands the payload's bytes to `payload` as they are read.
// True when it is whole; false when not, or when `stop` ended the reading.
bool ReadRecoveryPayload(SetAssessment& set, int n, const std::function<void(const char*, qint64)>& payload,
    const std::function<bool()>& stop = nullptr);
