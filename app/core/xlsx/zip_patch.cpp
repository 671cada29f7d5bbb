/*
 * Reads single entries from a zip held in memory, rewrites one text entry while carrying the
 * others over still compressed, and sums up the sizes a zip directory declares. Reading and
 * rewriting share one inflate routine, which allocates the declared size up front, so both compare
 * that size with a limit first. Each archive is reached through a buffer over a byte array, and
 * both must outlive the zip object. A per-thread counter adds up the bytes inflated along the way.
 */
#include "zip_patch.h"

#include "sheet_cells.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>
#include <quazipnewinfo.h>

#include <QBuffer>
#include <QStringDecoder>

#include <stdexcept>
#include <string>

namespace xlsx {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

// Nothing here resets it, so the cost of one operation is the difference between two readings on
// the same thread.
thread_local qint64 inflatedBytes = 0;

bool isDirectory(const QuaZipFileInfo64& info) {
    return info.name.endsWith(QLatin1Char('/'));
}

// The last row of <dimension ref="A1:V20001"/> near the start of a worksheet; 0 when absent.
qint64 declaredRows(QuaZip& zip) {
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        return 0;
    // Only the first 4096 bytes are inflated; a dimension that starts later or is cut off there
    // counts as absent.
    const QByteArray head = entry.read(4096);
    inflatedBytes += head.size();
    entry.close();
    const int at = head.indexOf("<dimension ref=\"");
    if (at < 0)
        return 0;
    const int end = head.indexOf('"', at + 16);
    if (end < 0)
        return 0;
    // 16 is the length of the searched text up to and including the opening quote. From
    // "A1:V20001" the part after the colon is "V20001", and skipping the letters leaves 20001. A
    // single cell such as "B7" has no colon and gives 7.
    const QByteArray ref = head.mid(at + 16, end - at - 16);
    const int colon = ref.indexOf(':');
    QByteArray last = colon >= 0 ? ref.mid(colon + 1) : ref;
    int i = 0;
    while (i < last.size() && !(last[i] >= '0' && last[i] <= '9'))
        ++i;
    bool ok = false;
    const qint64 rows = last.mid(i).toLongLong(&ok);
    return ok ? rows : 0;
}

// Inflates the open current entry into `out`, at most `declared` bytes (the zip library stops there), and
// checks that exactly that many came and that the CRC matches.
void inflateCurrent(QuaZip& zip, const QuaZipFileInfo64& info, std::string& out) {
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::ReadOnly))
        throw Unreadable("zip: cannot open " + info.name.toStdString());
    const auto declared = qint64(info.uncompressedSize);
    // The size comes from the zip directory, so the caller must have checked it against its limit
    // before.
    out.resize(size_t(declared));
    qint64 got = 0;
    while (got < declared) {
        // Reads at most 1 MiB at a time and counts each piece, so the counter is right even when
        // the entry breaks off midway.
        const qint64 n = entry.read(out.data() + got, std::min<qint64>(declared - got, 1 << 20));
        if (n <= 0)
            break;
        got += n;
        inflatedBytes += n;
    }
    // The CRC is compared when the entry is closed, so the error code must be read after this.
    entry.close();
    if (got != declared)
        throw Unreadable("zip: " + info.name.toStdString() + " is shorter than its directory says");
    if (entry.getZipError() != UNZ_OK)
        throw Unreadable("zip: " + info.name.toStdString() + " is damaged (error " +
                         std::to_string(entry.getZipError()) + ")");
}

} // namespace

qint64 inflatedOnThisThread() {
    return inflatedBytes;
}

// Member order matters: the buffer points at `bytes` and the zip at the buffer, so they are built
// in this order and destroyed in reverse.
struct ZipReader::Impl {
    QByteArray bytes;
    QBuffer source;
    QuaZip zip;
    Impl(const QByteArray& b)
        : bytes(b)
        , source(&bytes)
        , zip(&source) {}
};

ZipReader::ZipReader(const QByteArray& bytes)
    : d(std::make_unique<Impl>(bytes)) {
    if (!d->zip.open(QuaZip::mdUnzip))
        throw Unreadable("not a zip file (error " + std::to_string(d->zip.getZipError()) + ")");
}

// Defined here because the unique_ptr needs the complete Impl to delete it.
ZipReader::~ZipReader() = default;

// Tries the exact name, then one that differs only in case. False means there is no such entry; a
// damaged or oversized one throws instead.
bool ZipReader::read(const QString& name, qint64 cap, std::string& out) {
    if (!d->zip.setCurrentFile(name, QuaZip::csSensitive) &&
        !d->zip.setCurrentFile(name, QuaZip::csInsensitive))
        return false;
    QuaZipFileInfo64 info;
    if (!d->zip.getCurrentFileInfo(&info))
        throw Unreadable("zip: damaged directory");
    // An entry cannot hold more compressed bytes than the whole archive, so such a directory is
    // refused before anything is allocated.
    if (qint64(info.compressedSize) > d->bytes.size())
        throw Unreadable("zip: " + name.toStdString() + " is larger than the file");
    if (qint64(info.uncompressedSize) > cap)
        throw TooLarge("zip: " + name.toStdString() + " is too large");
    inflateCurrent(d->zip, info, out);
    return true;
}

// Builds a second zip in memory, entry by entry in the source order. The name is matched exactly,
// with case. If `rewrite` reports no change, the new zip is dropped and the original bytes are
// returned.
QByteArray rewriteZipEntry(const QByteArray& bytes, const QString& entryName, bool (*rewrite)(QString& text),
                           qint64 maxEntryBytes) {
    QByteArray input = bytes; // QBuffer needs a non-const array; this is a shallow copy
    QBuffer source(&input);
    QuaZip in(&source);
    if (!in.open(QuaZip::mdUnzip))
        fail("not a zip file (error " + std::to_string(in.getZipError()) + ")");

    QByteArray output;
    QBuffer target(&output);
    QuaZip out(&target);
    out.setZip64Enabled(false);
    if (!out.open(QuaZip::mdCreate))
        fail("cannot create the repaired zip");

    bool changed = false;
    for (bool more = in.goToFirstFile(); more; more = in.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!in.getCurrentFileInfo(&info))
            fail("damaged zip directory");
        // Directory entries are left out of the new zip.
        if (isDirectory(info))
            continue;
        QuaZipFile entry(&in);
        QuaZipFile copy(&out);
        if (info.name == entryName) {
            if (qint64(info.uncompressedSize) > maxEntryBytes)
                fail(info.name.toStdString() + " is too large to repair");
            std::string raw;
            inflateCurrent(in, info, raw);
            // Stateless makes a sequence cut off at the end an error instead of holding it for a
            // next call. The decoding runs on the assignment to `text`, so hasError() has to come
            // after it.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = decoder.decode(QByteArrayView(raw.data(), qsizetype(raw.size())));
            if (decoder.hasError())
                fail(info.name.toStdString() + " is not valid UTF-8");
            if (rewrite(text))
                changed = true;
            const QByteArray encoded = text.toUtf8();
            QuaZipNewInfo newInfo(info);
            if (!copy.open(QIODevice::WriteOnly, newInfo) || copy.write(encoded) != encoded.size())
                fail("cannot write " + info.name.toStdString());
            copy.close();
        } else {
            // Raw copy: the large sheet is neither inflated nor deflated again.
            int method = 0;
            int level = 0;
            // The last argument asks for raw data, and method and level are filled in so that the
            // copy can declare the same ones.
            if (!entry.open(QIODevice::ReadOnly, &method, &level, true))
                fail("cannot open " + info.name.toStdString());
            const QByteArray raw = entry.readAll();
            entry.close();
            if (raw.size() != qint64(info.compressedSize))
                fail("damaged entry " + info.name.toStdString());
            QuaZipNewInfo newInfo(info);
            // A raw write sees only compressed bytes, so the original size and the CRC must be
            // handed over from the source entry.
            newInfo.uncompressedSize = ulong(info.uncompressedSize);
            if (!copy.open(QIODevice::WriteOnly, newInfo, nullptr, info.crc, method, level, true) ||
                copy.write(raw) != raw.size())
                fail("cannot write " + info.name.toStdString());
            copy.close();
        }
        if (copy.getZipError() != ZIP_OK)
            fail("cannot write " + info.name.toStdString());
    }
    // goToNextFile() returns false both at the end and on failure; only the error code tells them
    // apart.
    if (in.getZipError() != UNZ_OK)
        fail("damaged zip directory (error " + std::to_string(in.getZipError()) + ")");
    in.close();
    if (!changed)
        return bytes;
    // Closing writes the central directory, so `output` is a complete zip only from here on.
    out.close();
    if (out.getZipError() != ZIP_OK)
        fail("cannot finish the repaired zip");
    return output;
}

// Sizes are those the directory declares, not measured ones; only the start of each worksheet is
// inflated.
ZipSizes zipSizes(const QByteArray& bytes) {
    QByteArray input = bytes;
    QBuffer source(&input);
    QuaZip in(&source);
    if (!in.open(QuaZip::mdUnzip))
        fail("not a zip file");
    ZipSizes sizes;
    for (bool more = in.goToFirstFile(); more; more = in.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!in.getCurrentFileInfo(&info))
            fail("damaged zip directory");
        const auto size = qint64(info.uncompressedSize);
        sizes.largestEntry = std::max(sizes.largestEntry, size);
        sizes.largestCompressed = std::max(sizes.largestCompressed, qint64(info.compressedSize));
        sizes.total += size;
        ++sizes.entries;
        if (info.name.startsWith(QLatin1String("xl/worksheets/")) &&
            info.name.endsWith(QLatin1String(".xml")))
            sizes.declaredRows += declaredRows(in);
    }
    if (in.getZipError() != UNZ_OK)
        fail("damaged zip directory");
    return sizes;
}

} // namespace xlsx
