#pragma once

// New files that take their name only when complete.

#include "engine/files/raw_file.h"

#include <QByteArray>
#include <QString>

// A new file that appears under its final name only when it is complete. It is
// written unnamed (O_TMPFILE) in the final name's folder, or where the file system
// cannot do that, under a hidden temporary name created there with O_EXCL
// (".sundra-PID-XXXXXXXX"); Commit() then puts it in place with one rename, which
// never writes through a symbolic link. Destroyed uncommitted, it leaves nothing
// behind. Killed, it leaves an unnamed file the system reclaims, or where the name
// was hidden, a file that the next run writing into that folder removes once its
// process is gone.
class PendingFile {
public:
    PendingFile() = default;
    ~PendingFile();
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // An empty file that will become finalPath; IsOpen() is false when the folder
    // does not take it.
    static PendingFile Create(const QString& finalPath);

    bool IsOpen() const { return m_file.IsOpen(); }
    RawFile& File() { return m_file; }
    // Writes all of `bytes` at the current position; false on any error.
    bool Write(const QByteArray& bytes);

    enum class Flush { No, Yes };
    // What may stand at the final name when the file takes it: nothing (the name was
    // found free; something that appeared since is left alone and Commit fails), the
    // very item that was examined (its identity given; anything else is left alone),
    // or anything (files of the program's own, such as a join kit).
    enum class Standing { MustBeFree, ReplaceExamined, Replace };
    // Names the file finalPath and closes it. With Flush::Yes its data reaches the
    // disk before the rename, and the rename before Commit returns (the folder is
    // flushed too), so a power cut leaves the old file or the whole new one. Refuses
    // when finalPath is a folder or a special file (a pipe, a device). One failure
    // comes after the rename: when the folder cannot be flushed, the new file stands
    // complete under its name, yet Commit says false, so that nothing is deleted on
    // the strength of a rename that might not survive a power cut.
    bool Commit(Flush flush, Standing standing = Standing::Replace, FileIdentity examined = {});
    // Gives the complete file its hidden name beside the final one and closes it,
    // until Commit names it (a file waiting for the others of its set); false, with
    // the file dropped, when it cannot be named or closed.
    bool Park();
    bool IsParked() const { return !m_file.IsOpen() && !m_temp.isEmpty(); }
    // After a failed Commit: the name was taken by an item that was not to be replaced.
    bool NameTaken() const { return m_nameTaken; }
    // Drops the file; nothing is left under any name.
    void Discard();

private:
    // Gives the unnamed file a hidden name beside its final one; false when none could
    // be made.
    bool NameHidden();
    // Renames the hidden, closed file to its final name as `standing` allows.
    bool Name(Flush flush, Standing standing, FileIdentity examined);

    RawFile m_file;
    QByteArray m_final; // the final path, in the file system's encoding
    QByteArray m_temp; // the hidden temporary name, when the file has one
    bool m_nameTaken = false;
};

// Removes the hidden files a killed run of this program left in `folder` (its
// process is gone, the file is the user's own and was not written for a while).
void RemoveAbandonedFiles(const QString& folder);

// Gives `from` the name `to` only while nothing stands there; false with errno
// EEXIST when something does.
bool RenameNoReplace(const QByteArray& from, const QByteArray& to);

// For tests: false makes every new file take a hidden name from the start, as on a
// file system without unnamed files (FAT through FUSE, NFS).
bool UnnamedFilesAllowed();
void AllowUnnamedFiles(bool allowed);

// Writes a small file whole (`bytes`, with the permission bits `mode` where the file
// system keeps them) so that it appears under its name complete or not at all.
bool WriteWholeFile(const QString& path, const QByteArray& bytes, int mode = 0644,
    PendingFile::Standing standing = PendingFile::Standing::Replace, FileIdentity examined = {});
