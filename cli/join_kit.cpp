#include "cli/join_kit.h"

#include "engine/files/pending_file.h"
#include "engine/files/raw_file.h"
#include "engine/pieces/piece_files.h"
#include "text/native_path.h"
#include "text/program_name.h"

#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name for the shell: in single quotes, where nothing is special but the quote
// itself, which is closed, escaped and reopened.
QByteArray ShellQuoted(const QString& name)
{
    QByteArray bytes = NativePath(name);
    bytes.replace('\'', "'\\''");
    return '\'' + bytes + '\'';
}

// A name for cmd.exe: in double quotes, where & | < > ^ ( ) are plain text (the kit
// is not written for a name holding a double quote or a control character). % still
// expands in a batch file, so it is doubled; ! is plain while delayed expansion is off,
// as the kit keeps it.
QByteArray CmdQuoted(const QString& name)
{
    QByteArray bytes = name.toUtf8();
    bytes.replace('%', "%%");
    return '"' + bytes + '"';
}

} // namespace

QByteArray ShellKit(const KitSet& set)
{
    const QByteArray name = ShellQuoted(set.name);
    QByteArray checks;
    for (qsizetype i = 0; i < set.pieces.size() && i < set.pieceSha256.size(); ++i)
        checks += "check " + ShellQuoted(set.pieces.at(i)) + ' ' + set.pieceSha256.at(i) + '\n';
    QByteArray pieces;
    for (const QString& piece : set.pieces)
        pieces += " \\\n    " + ShellQuoted(piece);
    // The join is written under a short name of the kit's own, whatever NAME's length
    // (a name near the 255-byte limit leaves no room for a suffix), that is made new
    // here: never a name found in the folder, where in a shared folder another user
    // may have put a link to someone's file. mktemp makes one where it is installed;
    // elsewhere the shell's noclobber (set -C) refuses a name that is there already,
    // and a link or anything but a plain file is passed over. The join gets NAME only
    // once its SHA-256 is checked, so a damaged join never stands under NAME.
    return "#!/bin/sh\n"
           "# Joins the pieces of "
        + set.name.toUtf8() + " back into one file and checks it.\n# Made by " + ProgramName().toUtf8()
        + "; needs only a POSIX shell and cat. Run it from anywhere:\n"
          "#   sh "
        + ShellQuoted(SetFiles::NameOf(SetFiles(set.name).Kit(SetFiles::KitFor::Shell)))
        + "\n"
          "cd -- \"$(dirname -- \"$0\")\" || exit 1\n"
          "name="
        + name
        + "\n"
          "expected="
        + set.sha256
        + "\n"
          "if [ -e \"$name\" ] || [ -h \"$name\" ]; then\n"
          "    printf '%s already exists; move it away first, nothing was joined.\\n' \"$name\" >&2\n"
          "    exit 1\n"
          "fi\n"
          "recovery="
        + (set.recovery.isEmpty()
                ? QByteArray("''")
                : ShellQuoted(QStringLiteral(
                    "Recovery pieces are here (%1): Brackenhold Sundra, or \"sundra-cli join %2\", "
                    "can rebuild the missing or damaged pieces from them.")
                                  .arg(set.recovery.join(QStringLiteral(", ")), set.pieces.value(0))))
        + "\n"
          "sum() {\n"
          "    if command -v sha256sum >/dev/null 2>&1; then\n"
          "        sha256sum <\"$1\" | cut -d ' ' -f 1\n"
          "    elif command -v shasum >/dev/null 2>&1; then\n"
          "        shasum -a 256 <\"$1\" | cut -d ' ' -f 1\n"
          "    fi\n"
          "}\n"
          "hint() {\n"
          "    if [ -n \"$recovery\" ]; then printf '%s\\n' \"$recovery\" >&2; fi\n"
          "}\n"
          "# Each piece against its own line first, so that a bad one is named.\n"
          "check() {\n"
          "    if [ ! -f \"$1\" ]; then\n"
          "        printf 'Piece file %s is missing, nothing was joined.\\n' \"$1\" >&2\n"
          "        hint\n"
          "        exit 3\n"
          "    fi\n"
          "    got=$(sum \"$1\")\n"
          "    if [ -n \"$got\" ] && [ \"$got\" != \"$2\" ]; then\n"
          "        printf 'Piece file %s is damaged (its SHA-256 does not match), nothing was joined.\\n' "
          "\"$1\" >&2\n"
          "        hint\n"
          "        exit 3\n"
          "    fi\n"
          "}\n"
        + checks
        + "partial=\n"
          "trap 'if [ -n \"$partial\" ]; then rm -f -- \"$partial\"; fi; exit 1' HUP INT TERM\n"
          "if command -v mktemp >/dev/null 2>&1; then\n"
          "    partial=$(mktemp ./.sundra-join.XXXXXX 2>/dev/null) || partial=\n"
          "    if [ -n \"$partial\" ]; then\n"
          "        chmod \"$(printf '%o' $((0666 & ~0$(umask))))\" \"$partial\" 2>/dev/null\n"
          "    fi\n"
          "fi\n"
          "n=0\n"
          "while [ -z \"$partial\" ] && [ \"$n\" -lt 100 ]; do\n"
          "    try=./.sundra-join.$$.$n\n"
          "    n=$((n + 1))\n"
          "    if [ ! -e \"$try\" ] && [ ! -h \"$try\" ] && (set -C && true >\"$try\") 2>/dev/null &&\n"
          "        [ -f \"$try\" ] && [ ! -h \"$try\" ]; then\n"
          "        partial=$try\n"
          "    fi\n"
          "done\n"
          "if [ -z \"$partial\" ]; then\n"
          "    printf 'Joining failed: no new temporary file could be made in this folder.\\n' >&2\n"
          "    exit 1\n"
          "fi\n"
          "if ! cat --"
        + pieces
        + " >\"$partial\"; then\n"
          "    rm -f -- \"$partial\"\n"
          "    printf 'Joining failed: a piece is missing or unreadable.\\n' >&2\n"
          "    hint\n"
          "    exit 1\n"
          "fi\n"
          "actual=\n"
          "why='there is no sha256sum or shasum here'\n"
          "if command -v sha256sum >/dev/null 2>&1; then\n"
          "    why='sha256sum failed'\n"
          "    actual=$(sha256sum <\"$partial\" | cut -d ' ' -f 1)\n"
          "elif command -v shasum >/dev/null 2>&1; then\n"
          "    why='shasum failed'\n"
          "    actual=$(shasum -a 256 <\"$partial\" | cut -d ' ' -f 1)\n"
          "fi\n"
          "if [ -n \"$actual\" ] && [ \"$actual\" != \"$expected\" ]; then\n"
          "    rm -f -- \"$partial\"\n"
          "    printf 'Joining %s FAILED the check: its SHA-256 does not match, a piece is damaged. The "
          "damaged join was removed; nothing was joined.\\n' \"$name\" >&2\n"
          "    exit 3\n"
          "fi\n"
          "if [ -e \"$name\" ] || [ -h \"$name\" ]; then\n"
          "    rm -f -- \"$partial\"\n"
          "    printf '%s appeared while joining; move it away first, nothing was joined.\\n' \"$name\" >&2\n"
          "    exit 1\n"
          "fi\n"
          "if ! mv -- \"$partial\" \"$name\"; then\n"
          "    rm -f -- \"$partial\"\n"
          "    exit 1\n"
          "fi\n"
          "partial=\n"
          "if [ -z \"$actual\" ]; then\n"
          "    printf 'Joined %s. It could not be checked: %s.\\n' \"$name\" \"$why\"\n"
          "    exit 0\n"
          "fi\n"
          "printf 'Joined %s. The check passed: its SHA-256 matches.\\n' \"$name\"\n"
          "exit 0\n";
}

QByteArray WindowsKit(const KitSet& set)
{
    const QByteArray name = CmdQuoted(set.name);
    // As in the shell kit: a short name of the kit's own, new in the folder, that gets
    // NAME only once checked. certutil's answer goes to a file that the loop reads as
    // data: run inside the loop, the command would pass through a second cmd, which
    // expands % once more.
    const QByteArray partial = "\"%partial%\"";
    const QByteArray check = "\"%partial%.check\"";
    QByteArray text = "@echo off\r\n"
                      "rem Joins the pieces of "
        + set.name.toUtf8().replace('%', "%%") + " back into one file and checks it.\r\nrem Made by "
        + ProgramName().toUtf8()
        + "; needs nothing but Windows. Double-click it, or run it in its folder.\r\n"
          "setlocal DisableDelayedExpansion\r\n"
          "chcp 65001 >nul\r\n"
          "cd /d \"%~dp0\"\r\n"
          "if exist "
        + name
        + " (\r\n"
          "    echo "
        + name
        + " already exists; move it away first, nothing was joined.\r\n"
          "    exit /b 1\r\n"
          ")\r\n"
          ":pick\r\n"
          "set \"partial=sundra-join-%RANDOM%.tmp\"\r\n"
          "if exist "
        + partial + " goto pick\r\n";
    for (qsizetype i = 0; i < set.pieces.size(); ++i) {
        const QByteArray piece = CmdQuoted(set.pieces.at(i));
        if (i == 0)
            text += "copy /b " + piece + " " + partial + " >nul";
        else
            text += "copy /b " + partial + " + " + piece + " " + partial + " >nul";
        text += "\r\nif errorlevel 1 goto failed\r\n";
    }
    text += "set \"expected=" + set.sha256
        + "\"\r\n"
          "where certutil >nul 2>&1\r\n"
          "if errorlevel 1 (\r\n"
          "    set \"why=there is no certutil here\"\r\n"
          "    goto unchecked\r\n"
          ")\r\n"
          "certutil -hashfile "
        + partial + " SHA256 >" + check
        + "\r\n"
          "if errorlevel 1 (\r\n"
          "    del "
        + check
        + " 2>nul\r\n"
          "    set \"why=certutil failed\"\r\n"
          "    goto unchecked\r\n"
          ")\r\n"
          "set \"actual=\"\r\n"
          "for /f \"usebackq skip=1 delims=\" %%h in ("
        + check
        + ") do if not defined actual set \"actual=%%h\"\r\n"
          "del "
        + check
        + "\r\n"
          "set \"actual=%actual: =%\"\r\n"
          "if /i not \"%actual%\"==\"%expected%\" (\r\n"
          "    del "
        + partial
        + "\r\n"
          "    echo Joining "
        + name
        + " FAILED the check: its SHA-256 does not match, a piece is damaged. The damaged join was "
          "removed; nothing was joined.\r\n"
          "    exit /b 3\r\n"
          ")\r\n"
          "ren "
        + partial + " " + name
        + "\r\n"
          "if errorlevel 1 goto failed\r\n"
          "echo Joined "
        + name
        + ". The check passed: its SHA-256 matches.\r\n"
          "exit /b 0\r\n"
          ":unchecked\r\n"
          "ren "
        + partial + " " + name
        + "\r\n"
          "if errorlevel 1 goto failed\r\n"
          "echo Joined "
        + name
        + ". It could not be checked: %why%.\r\n"
          "exit /b 0\r\n"
          ":failed\r\n"
          "if exist "
        + partial + " del " + partial
        + "\r\n"
          "echo Joining failed: a piece is missing or unreadable.\r\n"
          "exit /b 1\r\n";
    return text;
}

bool KitCanName(const QString& name)
{
    return IsUtf8Name(name) && std::none_of(name.begin(), name.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"');
    });
}

QString KitCannotName()
{
    return QStringLiteral(
        "no join kit for a name holding a control character, a double quote or bytes that are "
        "not UTF-8 (the Windows script could not name it); rename the file first");
}

bool WriteKit(const QString& base, const KitSet& set)
{
    if (!KitCanName(set.name) || !std::all_of(set.pieces.begin(), set.pieces.end(), KitCanName))
        return false;
    // The pieces' permissions, so that a private set stays private; the script may be
    // run by whoever may read it.
    const SetFiles files(base);
    const QString first = files.Piece(1);
    const int mode = BelongsTo(first, {::geteuid()}) ? ModeOf(first).value_or(0644) & 0777 : 0644;
    // Whole or not at all: a script without its twin is removed again.
    const QString shell = files.Kit(SetFiles::KitFor::Shell);
    if (!WriteWholeFile(shell, ShellKit(set), mode | ((mode & 0444) >> 2)))
        return false;
    if (WriteWholeFile(files.Kit(SetFiles::KitFor::Windows), WindowsKit(set), mode))
        return true;
    RemoveFile(shell);
    return false;
}
