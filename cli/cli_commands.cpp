/*
 * Holds the command line's help text and its entry point. RunCli parses the arguments against the
 * one Options list and answers --help and --version before anything else. It then checks that the
 * first positional argument names a command, that exactly one file follows it, and that no option
 * meant for another command was given. Only then does it hand the parser, the options and the file
 * to that command's function, whose return value becomes the exit status. Every refusal before
 * that goes through Usage and exits with kCliUsage.
 */
#include "cli/cli_commands.h"

#include "cli/cli_options.h"
#include "cli/cli_replies.h"
#include "cli/commands.h"
#include "cli/terminal_progress.h"
#include "text/version.h"

#include <cstdio>

QString CliHelp()
{
    // The option names and commands in this text are written by hand, so adding, renaming or
    // moving an option in Options, or a command in AllCommands, means changing this text too. The
    // exit statuses listed at its end are those of CliStatus plus 128 + the signal number: 130 for
    // SIGINT (2) and 143 for SIGTERM (15).
    return QStringLiteral(
        "Usage: sundra-cli COMMAND FILE [OPTIONS]\n"
        "Cuts a file into numbered pieces (FILE.001, FILE.002, ... up to .999) and joins\n"
        "them back, byte for byte, with SHA-256 checksums made in the same pass.\n"
        "\n"
        "Commands:\n"
        "  split FILE (--size SIZE | --pieces N) [--to FOLDER] [--buffer MB]\n"
        "             [--no-checksum] [--recovery M] [--kit] [--force]\n"
        "      Writes FILE.001, FILE.002, ... and FILE.sha256 beside FILE, or in FOLDER.\n"
        "      SIZE is bytes, or a number with a unit: 4096, 100K, 100MB, 1.5GB. The units\n"
        "      count as the window's do: 1 KB is 1024 bytes, 1 MB 1024 KB, 1 GB 1024 MB.\n"
        "      --pieces N picks the smallest piece size that gives N pieces.\n"
        "      --kit also writes FILE.join.sh and FILE.join.cmd (see kit).\n"
        "      --recovery M also writes M recovery pieces, FILE.rec001 ..., at most as\n"
        "      many as there are pieces: a join rebuilds up to M missing or damaged\n"
        "      pieces from them.\n"
        "  split FILE --size SIZE --to FOLDER --media [--recovery M|medium]\n"
        "             [--next-medium CMD]\n"
        "      Fills several disks one after the other: pieces go into FOLDER until the\n"
        "      next does not fit its disk (its free room, FAT's 4 GB), then the next disk\n"
        "      is asked for. Each disk is finished first (its pieces, their lines in\n"
        "      FILE.sha256, FILE.medium saying which disk it is, all written out).\n"
        "      --next-medium CMD runs CMD with SUNDRA_SET, SUNDRA_MEDIUM (2, 3, ...) and\n"
        "      SUNDRA_REASON (next, full, same, readonly, wrong) in its environment; it\n"
        "      prints the folder to go on in (nothing: the same folder) and exits 0, any\n"
        "      other status stops. Without it a prompt on the terminal asks.\n"
        "      --recovery medium writes one disk's worth of recovery pieces and puts no\n"
        "      more files on any disk: any one lost disk can be rebuilt.\n"
        "  split - --name NAME --size SIZE [--to FOLDER] [--recovery M] [...]\n"
        "      Splits standard input, read once to its end, into NAME.001, ... in\n"
        "      FOLDER (default: the current folder), with NAME.sha256 and recovery\n"
        "      pieces as for a file. --pieces cannot be used: a pipe's length is\n"
        "      known only at its end. Past 999 pieces it stops, removes what it wrote\n"
        "      and says the piece size needed. An input that ends early (its program\n"
        "      failed or was killed) cannot be told from its end: run the pipe under\n"
        "      `set -o pipefail`, so that the shell reports that program's failure.\n"
        "  join FILE.001 [--to FOLDER] [--delete | --trash] [--force] [--no-check]\n"
        "      Joins the set into FILE beside the pieces, or in FOLDER, checking every\n"
        "      piece against FILE.sha256 (and FILE.crc) when they are there; a\n"
        "      FILE.sha256 with the whole file's line only checks the joined file.\n"
        "      --no-check joins without reading the checksum files.\n"
        "      --delete removes the pieces after a complete join, --trash moves them to\n"
        "      the Trash.\n"
        "  join FOLDER/FILE.001 [--to FOLDER] [--next-medium CMD]\n"
        "      A set split onto several disks (FILE.medium beside FILE.001) is joined\n"
        "      from the disks one by one, into FOLDER or the current folder. A piece on\n"
        "      no disk known is asked for: CMD gets SUNDRA_NEED (the file), SUNDRA_MEDIUM\n"
        "      (its disk, when known) and SUNDRA_REASON, and prints the folder, or\n"
        "      nothing to say that disk is lost (rebuilt from the recovery pieces when\n"
        "      they can). Without it a prompt on the terminal asks.\n"
        "  join FILE.001 --stdout [--no-check]\n"
        "      Writes the joined bytes to standard output (a pipe or a file) and nothing\n"
        "      to disk. Each piece is checked before it is sent; a lost or damaged one\n"
        "      is rebuilt from the recovery pieces first when it can be, otherwise the\n"
        "      join stops before it with status 3 and what was sent is the file's\n"
        "      exact beginning. Progress and the summary show only on a terminal.\n"
        "      Example: set -o pipefail\n"
        "               tar c dir | sundra-cli split - --name backup.tar --size 4GB\n"
        "      and back: sundra-cli join backup.tar.001 --stdout | tar x\n"
        "  verify FILE.001 | FILE.sha256 | FILE.crc | FILE.rec001 | FILE.join.sh\n"
        "      Checks the set and every checksum without writing anything; prints each\n"
        "      piece as OK, DAMAGED, MISSING or NOT LISTED, recovery pieces as OK,\n"
        "      DAMAGED or MADE BY A NEWER VERSION, files another user could have put\n"
        "      beside the set as NOT TRUSTED, and lines about other files as NOT\n"
        "      CHECKED. \"FILE (whole file from the pieces)\" is the whole file's\n"
        "      checksum against the pieces read in order, what a join would write; a\n"
        "      joined FILE on disk is not read. Any file of the set names it.\n"
        "  repair FILE.001\n"
        "      Writes missing or damaged pieces back from the recovery pieces\n"
        "      (FILE.rec001, ...) and makes missing or damaged recovery pieces again,\n"
        "      so that the set can be passed on whole.\n"
        "  kit FILE.001\n"
        "      Writes a self-join kit beside the pieces for someone without this program:\n"
        "      FILE.join.sh (any POSIX shell) and FILE.join.cmd (Windows) join the pieces\n"
        "      and check the result's SHA-256.\n"
        "\n"
        "Options:\n"
        "  --force      split over existing pieces, join an uneven set, overwrite FILE,\n"
        "               go on with too little free space\n"
        "  --buffer MB  copy buffer, 1 to 1024 MB (default 4)\n"
        "  --quiet      no progress and no summary, messages only\n"
        "  -h, --help   this text;  --version  the version\n"
        "\n"
        "Nothing is asked on a terminal but the next disk of a set on several disks:\n"
        "what the window would ask about is refused, with a hint about --force.\n"
        "Ctrl+C stops a run and removes what it wrote (with --media, on the disk\n"
        "written last).\n"
        "\n"
        "Exit status: 0 done, 1 failed, 2 wrong usage, 3 a checksum or the set check\n"
        "failed, 130 or 143 stopped by Ctrl+C or SIGTERM.\n");
}

int RunCli(const QStringList& arguments)
{
    // Options declares every option as it is built and cannot be copied; the CliOption references
    // it hands out stay valid only while o lives, which is the whole of this call.
    const Options o;
    QCommandLineParser parser;
    // A single dash before a word is read as a long option, so "-help" is "--help" and "-force" is
    // "--force" rather than a bundle of one-letter options; "-h" still works because "h" is a name
    // of its own.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    o.AddTo(parser);
    // An unknown option, or an option missing its value, fails here, before any command is looked
    // at.
    if (!parser.parse(arguments))
        return Usage(parser.errorText());
    // Help wins over version, and both work with no command or file given, since they are checked
    // before the positional arguments.
    if (parser.isSet(o.help)) {
        std::fputs(TerminalText(CliHelp()).constData(), stdout);
        return kCliDone;
    }
    if (parser.isSet(o.version)) {
        std::printf("sundra-cli %s\n", TerminalText(GetVersionStr()).constData());
        return kCliDone;
    }
    // The program name in arguments[0] is not among the positional arguments, so the command is
    // the first of them.
    const QStringList positional = parser.positionalArguments();
    // An empty command line, or one holding only options, stops here.
    if (positional.isEmpty())
        return Usage(QStringLiteral("no command given"));
    const QString& name = positional.first();
    // The match is exact and case-sensitive against the five names from CommandName.
    const std::optional<Command> command = CommandNamed(name);
    if (!command)
        return Usage(QStringLiteral("unknown command '%1'").arg(name));
    // The command plus one file: "split" alone and "join a.001 b.001" both end here.
    if (positional.size() != 2)
        return Usage(QStringLiteral("%1 takes exactly one file").arg(name));
    // Each command takes only its own options.
    if (const CliOption* other = o.NotTakenBy(*command, parser))
        return Usage(QStringLiteral("%1 does not take --%2").arg(name, other->Name()));
    // The file is passed as typed; Join, for one, makes it absolute itself.
    const QString& file = positional.at(1);
    // Verify and Repair receive only the file, so --quiet, which every command accepts, has no
    // effect on them here; Kit gets only whether --quiet was given, and Split and Join get the
    // whole parser.
    switch (*command) {
    case Command::Split: return Split(parser, o, file);
    case Command::Join: return Join(parser, o, file);
    case Command::Verify: return Verify(file);
    case Command::Repair: return Repair(file);
    case Command::Kit: return Kit(file, parser.isSet(o.quiet));
    }
    // Reached only for a Command value outside the five cases above.
    return kCliUsage;
}
