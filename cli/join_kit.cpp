#include "cli/join_kit.h"

#include "engine/raw_copy.h"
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
    QByteArray bytes = name.toUtf8();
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
    QByteArray pieces;
    for (const QString& piece : set.pieces)
        pieces += " \\\n    " + ShellQuoted(piece);
    return "#!/bin/sh\n"
           "# Joins the pieces of "
        + set.name.toUtf8() + " back into one file and checks it.\n# Made by " + ProgramName().toUtf8()
        + "; needs only a POSIX shell and cat. Run it from anywhere:\n"
          "#   sh "
        + ShellQuoted(set.name + QStringLiteral(".join.sh"))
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
          "partial=\".$name.joining.$$\"\n"
          "if ! cat --"
        + pieces
        + " >\"$partial\"; then\n"
          "    rm -f -- \"$partial\"\n"
          "    printf 'Joining failed: a piece is missing or unreadable.\\n' >&2\n"
          "    exit 1\n"
          "fi\n"
          "mv -- \"$partial\" \"$name\" || exit 1\n"
          "if command -v sha256sum >/dev/null 2>&1; then\n"
          "    actual=$(sha256sum <\"$name\" | cut -d ' ' -f 1)\n"
          "elif command -v shasum >/dev/null 2>&1; then\n"
          "    actual=$(shasum -a 256 <\"$name\" | cut -d ' ' -f 1)\n"
          "else\n"
          "    printf 'Joined %s. It could not be checked: there is no sha256sum or shasum here.\\n' "
          "\"$name\"\n"
          "    exit 0\n"
          "fi\n"
          "if [ \"$actual\" = \"$expected\" ]; then\n"
          "    printf 'Joined %s. The check passed: its SHA-256 matches.\\n' \"$name\"\n"
          "    exit 0\n"
          "fi\n"
          "printf 'Joined %s, but the check FAILED: its SHA-256 does not match, a piece is damaged.\\n' "
          "\"$name\" "
          ">&2\n"
          "exit 3\n";
}

QByteArray WindowsKit(const KitSet& set)
{
    const QByteArray name = CmdQuoted(set.name);
    const QByteArray partial = CmdQuoted(set.name + QStringLiteral(".joining"));
    // certutil's answer goes to a file that the loop reads as data: run inside the
    // loop, the command would pass through a second cmd, which expands % once more.
    const QByteArray check = CmdQuoted(set.name + QStringLiteral(".check"));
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
          ")\r\n";
    for (qsizetype i = 0; i < set.pieces.size(); ++i) {
        const QByteArray piece = CmdQuoted(set.pieces.at(i));
        if (i == 0)
            text += "copy /b " + piece + " " + partial + " >nul";
        else
            text += "copy /b " + partial + " + " + piece + " " + partial + " >nul";
        text += "\r\nif errorlevel 1 goto failed\r\n";
    }
    text += "ren " + partial + " " + name
        + "\r\n"
          "if errorlevel 1 goto failed\r\n"
          "set \"expected="
        + set.sha256
        + "\"\r\n"
          "where certutil >nul 2>&1\r\n"
          "if errorlevel 1 (\r\n"
          "    echo Joined "
        + name
        + ". It could not be checked: there is no certutil here.\r\n"
          "    exit /b 0\r\n"
          ")\r\n"
          "certutil -hashfile "
        + name + " SHA256 >" + check
        + "\r\n"
          "if errorlevel 1 (\r\n"
          "    del "
        + check
        + " 2>nul\r\n"
          "    echo Joined "
        + name
        + ". It could not be checked: certutil failed.\r\n"
          "    exit /b 0\r\n"
          ")\r\n"
          "set \"actual=\"\r\n"
          "for /f \"usebackq skip=1 delims=\" %%h in ("
        + check
        + ") do if not defined actual set \"actual=%%h\"\r\n"
          "del "
        + check
        + "\r\n"
          "set \"actual=%actual: =%\"\r\n"
          "if /i \"%actual%\"==\"%expected%\" (\r\n"
          "    echo Joined "
        + name
        + ". The check passed: its SHA-256 matches.\r\n"
          "    exit /b 0\r\n"
          ")\r\n"
          "echo Joined "
        + name
        + ", but the check FAILED: its SHA-256 does not match, a piece is damaged.\r\n"
          "exit /b 3\r\n"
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
    return std::none_of(name.begin(), name.end(),
        [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"'); });
}

bool WriteKit(const QString& base, const KitSet& set)
{
    if (!KitCanName(set.name) || !std::all_of(set.pieces.begin(), set.pieces.end(), KitCanName))
        return false;
    return WriteWholeFile(base + QStringLiteral(".join.sh"), ShellKit(set), 0755)
        && WriteWholeFile(base + QStringLiteral(".join.cmd"), WindowsKit(set));
}
