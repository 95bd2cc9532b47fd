#pragma once

// Every file of a set, named from its base (the joined file's path, "movie.mov"): the
// data pieces movie.mov.001 …, the recovery pieces movie.mov.rec001 …, the checksum
// file movie.mov.sha256, the CRC file movie.mov.crc, the self-join kit
// movie.mov.join.sh / .join.cmd, and on each disk of a set split onto several the
// medium file movie.mov.medium (docs/medium-format.md). This value is the one rule for those names both ways:
// it writes them, and it reads any of them back to what it is in the set and to the
// set's base.

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

class SetFiles {
public:
    SetFiles() = default;
    explicit SetFiles(QString base)
        : m_base(std::move(base))
    { }

    // What a file is in a set.
    enum class Kind {
        None, // not a file of the set
        Piece, // a data piece: `number` from 1
        RecoveryPiece, // a recovery piece: `number` from 1 to 999
        Checksums,
        Crc,
        Medium, // which disk of a set split onto several this is (medium_file.h)
        Kit, // the self-join kit, for a shell or for Windows
    };
    struct Member {
        Kind kind = Kind::None;
        qint64 number = 0;
        friend bool operator==(const Member&, const Member&) = default;
    };

    // The set a file of it belongs to, read from the file's path: its first piece
    // (".001"), a recovery piece, the checksum file, the CRC file, the medium file or the
    // kit (their endings in any letter case); with Accept::FirstPiece, the first piece
    // only. A path that is none of them is taken for the base itself. (Another data
    // piece is not read back: "app.log.002" may be anybody's numbered file.)
    enum class Accept { FirstPiece, AnyFile };
    static SetFiles Of(const QString& path, Accept accept = Accept::AnyFile);
    // The set a first piece names: its path minus the last four characters (".001"),
    // whatever they are.
    static SetFiles OfFirstPiece(const QString& firstPiece);
    // The set a recovery piece's path names, when it is one ("movie.mov" for
    // "movie.mov.rec002"); none otherwise.
    static std::optional<SetFiles> OfRecoveryPiece(const QString& path);

    const QString& Base() const { return m_base; }
    // The base's file name ("movie.mov") and its folder.
    QString BaseName() const;
    QString Folder() const;

    // base + "." + n with at least three digits: movie.mov.007, movie.mov.1000.
    QString Piece(qint64 n) const;
    // base + ".rec" + three digits: movie.mov.rec001.
    QString RecoveryPiece(qint64 n) const;
    QString Checksums() const;
    QString Crc() const;
    QString Medium() const;
    enum class KitFor { Shell, Windows };
    QString Kit(KitFor kind = KitFor::Shell) const;
    // The file name of a file of the set, as lines and messages name it.
    static QString NameOf(const QString& path);

    // What the file called `fileName` (a name, not a path) is in this set. A data
    // piece's number is written as Piece writes it: three digits below 1000, no leading
    // zero above; a recovery piece's has three digits, 001 to 999 (".rec000" is none).
    // Byte for byte: a name that is not UTF-8 is compared as the bytes it is.
    Member Read(QByteArrayView fileName) const;
    Member Read(const QString& fileName) const;
    // The number of the data piece / recovery piece called `fileName`; 0 when it is
    // not one.
    qint64 PieceNumberOf(const QString& fileName) const;
    int RecoveryNumberOf(const QString& fileName) const;

    friend bool operator==(const SetFiles&, const SetFiles&) = default;

private:
    QString m_base;
};

// base + "." + n with at least three digits: movie.mov.007, movie.mov.999,
// movie.mov.1000. The rule of a data piece's name, which SetFiles::Piece gives too.
QString PieceFilePath(const QString& base, qint64 n);

// True when a path names a first piece: its name ends in ".001" (any letter case).
bool IsFirstPieceName(const QString& path);
