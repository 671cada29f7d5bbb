#pragma once

#include <QByteArray>
#include <QString>

namespace xlsx {

// Rewrites the entry `entryName` of the zip in `bytes` with `rewrite(text)`, copying every other file entry
// raw (compressed bytes as they are) and leaving out directory entries. `rewrite` gets the entry decoded as
// strict UTF-8 and returns true when it changed the text. Returns the input itself when nothing changed;
// throws std::runtime_error on a damaged zip or text that is not UTF-8.
QByteArray rewriteZipEntry(const QByteArray& bytes, const QString& entryName,
                           bool (*rewrite)(QString& text));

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
