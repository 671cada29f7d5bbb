#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>

namespace xlsx {

// Reads the file entries of a zip held in memory. Each read refuses an entry declared larger than its cap
// before inflating anything, inflates no further than the declared size, and checks the entry's CRC.
// Damage is thrown as xlsx::Unreadable, an entry over its cap as xlsx::TooLarge.
class ZipReader {
public:
    explicit ZipReader(const QByteArray& bytes);
    ~ZipReader();
    // False when there is no such entry (names compare exactly, then without regard to case).
    bool read(const QString& name, qint64 cap, std::string& out);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Bytes inflated by this thread's zip reads so far: what a hostile file made us unpack.
qint64 inflatedOnThisThread();

// Rewrites the entry `entryName` of the zip in `bytes` with `rewrite(text)`, copying every other file entry
// raw (compressed bytes as they are) and leaving out directory entries. `rewrite` gets the entry decoded as
// strict UTF-8 and returns true when it changed the text. Returns the input itself when nothing changed;
// throws std::runtime_error on a damaged zip, text that is not UTF-8 or an entry declared larger than
// `maxEntryBytes` (nothing of it is inflated then).
QByteArray rewriteZipEntry(const QByteArray& bytes, const QString& entryName, bool (*rewrite)(QString& text),
                           qint64 maxEntryBytes);

// The declared uncompressed sizes of a zip: the largest entry and the sum. Throws on a damaged directory.
struct ZipSizes {
    qint64 largestEntry = 0;
    qint64 largestCompressed = 0; // never more than the file in a sound zip
    qint64 total = 0;
    int entries = 0;
    qint64 declaredRows = 0; // from each worksheet's <dimension>, for progress only
};
ZipSizes zipSizes(const QByteArray& bytes);

} // namespace xlsx
