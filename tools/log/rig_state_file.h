// Where a rig's last run and sequence number are kept between collections (a hidden .RIG.seq
// beside its files), written in step with the records: before each record goes to its file,
// the state names that record, the file and the file's size before and after it. After a
// kill at any point the state and the file agree: at the next start a record the file holds
// in full is taken as written, one it lacks (or holds in part, which is cut off) as not, so
// that no hole is told that is not there and no redelivery is written twice. No fsync: a
// killed program's writes are all in the kernel's hands, in order. The line is rewritten in
// place, never shorter than before (blanks pad it), in one write.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vantor {

class RigStateFile {
public:
    struct Numbers {
        std::uint64_t run = 0;
        std::uint64_t seq = 0;
        bool operator==(const Numbers&) const = default;
    };
    // What a state file's text says: the numbers written for certain, and the record that
    // was on its way to fileName, which held `before` bytes and would hold `after` with it.
    struct Contents {
        Numbers settled;
        std::optional<Numbers> pending;
        qint64 before = 0;
        qint64 after = 0;
        QString fileName;  // without its folder
    };
    // The numbers to go on from, and the size to cut the file back to (-1: leave it).
    struct Recovery {
        Numbers numbers;
        qint64 cutTo = -1;
    };

    RigStateFile() = default;
    RigStateFile(const RigStateFile&) = delete;
    RigStateFile& operator=(const RigStateFile&) = delete;
    ~RigStateFile() { close(); }

    // Opens (or makes) path, locked; a record the last collector was killed while writing is
    // settled against its file in dir. nullopt in *numbers: nothing kept yet.
    bool open(const QString& path, const QString& dir, std::optional<Numbers>* numbers, QString* error);
    bool isOpen() const { return fd_ >= 0; }
    // Before a record's bytes go to fileName: it holds `before` bytes now, `after` with them.
    bool willWrite(Numbers record, Numbers last, const QString& fileName, qint64 before, qint64 after);
    // The numbers alone, at a clean end.
    bool settle(Numbers last);
    void close();

    // Reads a state file's text: "RUN SEQ", or "RUN SEQ NEWRUN NEWSEQ BEFORE AFTER FILE";
    // nullopt for anything else.
    static std::optional<Contents> parse(const QByteArray& text);
    // Where to go on from, the file now sizeNow bytes long (-1: not there).
    static Recovery recover(const Contents& contents, qint64 sizeNow);

private:
    bool put(const QByteArray& line);

    int fd_ = -1;
    qsizetype length_ = 0;  // the longest line written, which a shorter one is padded to
};

// fd moved to a descriptor number from FD_SETSIZE on when the open-file limit leaves room
// (the one given is closed then); else fd itself.
int highDescriptor(int fd);

}  // namespace vantor
