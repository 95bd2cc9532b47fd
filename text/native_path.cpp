/*
 * Converts file names between raw bytes and QString so that any byte sequence survives the trip
 * both ways. Valid UTF-8 decodes as itself. Each byte that does not start a valid sequence becomes
 * one lone low surrogate, U+DC80 to U+DCFF, holding that byte, and NativePath turns it back into
 * the same byte. Command-line arguments, the current folder, absolute paths and file URLs all pass
 * through this pair of functions, so a name that is not UTF-8 keeps its exact bytes.
 */
#include "text/native_path.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <unistd.h>

#include <vector>

namespace {

// An escaped byte b is stored as kEscapeBase + b; for example 0xE9 becomes U+DCE9. Bytes below
// 0x80 always decode as ASCII and are never escaped, so escapes only fall between kFirstEscape and
// kLastEscape.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

// The length of the valid UTF-8 sequence that starts at bytes[i], or 0 when the byte
// there does not start one (RFC 3629: no overlong forms, no surrogates, nothing past
// U+10FFFF).
int Utf8SequenceAt(const QByteArray& bytes, qsizetype i, char32_t& codePoint)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes.at(k)); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    // 0xC0 and 0xC1 can only start overlong two-byte forms, and a lead of 0xF5 or above would go
    // past U+10FFFF, so the lead ranges leave them out and such bytes fall through to return 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        smallest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name counts as invalid, so each of its bytes is escaped
    // on its own.
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0u) != 0x80u)
            return 0;
        value = (value << 6) | (next & 0x3Fu);
    }
    // The smallest check rejects overlong forms; E0 80 80, for example, decodes to 0, which is
    // below 0x800. Rejecting surrogates keeps ED B3 A9, the UTF-8 form of U+DCE9, from decoding to
    // an escape that NativePath would then shrink to a single byte.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    codePoint = value;
    return length;
}

void AppendUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

QByteArray NativePath(const QString& path)
{
    QByteArray out;
    // One UTF-16 unit gives at most three bytes, and a surrogate pair (two units) gives four, so
    // three bytes per unit is always enough.
    out.reserve(path.size() * 3);
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        // A proper pair is one code point above U+FFFF and encodes as one four-byte sequence.
        if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && path.at(i + 1).isLowSurrogate()) {
            AppendUtf8(out, QChar::surrogateToUcs4(unit, path.at(i + 1).unicode()));
            ++i;
        } else if (unit >= kFirstEscape && unit <= kLastEscape) {
            out += static_cast<char>(unit - kEscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            AppendUtf8(out, QChar::ReplacementCharacter); // typed, never read from a name
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

QString PathFromNative(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        const int length = Utf8SequenceAt(bytes, i, codePoint);
        if (length == 0) {
            // The bad byte is escaped on its own, and decoding starts again at the very next byte,
            // which may still start a valid sequence.
            text += QChar(static_cast<char16_t>(kEscapeBase + static_cast<unsigned char>(bytes.at(i))));
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(codePoint)) {
            text += QChar(QChar::highSurrogate(codePoint));
            text += QChar(QChar::lowSurrogate(codePoint));
        } else {
            text += QChar(static_cast<char16_t>(codePoint));
        }
        i += length;
    }
    return text;
}

bool IsUtf8Name(const QString& name)
{
    return std::none_of(name.cbegin(), name.cend(),
        [](QChar c) { return c.unicode() >= kFirstEscape && c.unicode() <= kLastEscape; });
}

QStringList NativeArguments(int argc, char** argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(PathFromNative(QByteArray(argv[i])));
    return arguments;
}

QString CurrentFolder()
{
    std::vector<char> buffer(PATH_MAX);
    // getcwd fails with ERANGE while the buffer is too short, so the size doubles until the path
    // fits. Any other error falls back to Qt's own view of the folder.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return QDir::currentPath();
        buffer.resize(buffer.size() * 2);
    }
    return PathFromNative(QByteArray(buffer.data()));
}

bool IsAbsolutePath(const QString& path)
{
    // QDir treats ":name" as an absolute resource path. Here it counts as relative, so
    // AbsolutePath puts the current folder in front of it.
    return QDir::isAbsolutePath(path) && !path.startsWith(QLatin1Char(':'));
}

QString AbsolutePath(const QString& path)
{
    if (IsAbsolutePath(path))
        return QDir::cleanPath(path);
    return QDir::cleanPath(CurrentFolder() + QLatin1Char('/') + path);
}

QUrl FileUrl(const QString& path)
{
    // Every byte except '/' is percent-encoded, so even a name that is not UTF-8 becomes a plain
    // ASCII URL that StrictMode accepts.
    return QUrl::fromEncoded("file://" + NativePath(path).toPercentEncoding("/"), QUrl::StrictMode);
}

QString PathOfFileUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return QString();
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return url.toLocalFile(); // a share's name, as QUrl has it
    // The fully encoded path is percent-decoded back to raw bytes before PathFromNative runs,
    // which brings back any escapes exactly.
    return PathFromNative(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

// Text for the terminal uses the same bytes as the name on disk.
QByteArray TerminalText(const QString& text)
{
    return NativePath(text);
}
