#pragma once
// TmvCabReader: tells whether a file is a Microsoft cabinet, lists its file entries and extracts all its
// files into a folder, following the cabinets of a multi-volume set, with an event for every step.
//
// Names inside a cabinet use "\" between folders; on extraction they become "/" below the target folder.
// A name that would leave the target folder (absolute, or with a ".." part) is not written: the
// extraction stops with ESTCabinet "Cabinet file is corrupt". Read-only is the only file attribute with
// a counterpart here (no write permission); hidden, system and archive have none, nor has the creation
// time: the cabinet's date and time become the file's modification time.
#include "base/mvuCabIntf.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"

#include <QFlags>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace mv {

// A failing cabinet operation. The message is the FDI (or, while compressing, FCI) text of the code with
// " [0x" + four hex digits + "]", or "FDI error" / "FCI error" without the error flag; with the flag and a
// system error, ".\r\n" + the system's text for it + " [0x" + four hex digits + "]." follows.
class ESTCabinet : public Exception {
public:
    ESTCabinet(int ACabError, int AWinError, bool AErrorPresent, bool AIsCompressing = false);
    explicit ESTCabinet(const ERF &AErf, bool AIsCompressing = false);
    // A message of the reader's own; the codes stay 0.
    explicit ESTCabinet(const QString &AMessage);

    int CabError() const { return FCabError; }
    int WinError() const { return FWinError; }
    bool ErrorPresent() const { return FErrorPresent; }
    bool IsCompressing() const { return FIsCompressing; }

    QString className() const override { return QStringLiteral("ESTCabinet"); }
    QStringList ancestry() const override
    {
        QStringList names{QStringLiteral("ESTCabinet")};
        names += Exception::ancestry();
        return names;
    }

private:
    int FCabError = 0;
    int FWinError = 0;
    bool FErrorPresent = false;
    bool FIsCompressing = false;
};

enum TmvCabReaderOption {
    croExecuteOnExtract = 0x01,           // open a file after extraction when the cabinet marks it so
    croDontOverwriteReadOnlyFiles = 0x02, // leave an existing read-only target alone
};
Q_DECLARE_FLAGS(TmvCabReaderOptions, TmvCabReaderOption)

enum TmvCabExtractFilesOption {
    cefsoProcessOnlyOneVolume = 0x01, // do not go on to the next cabinet of the set
};
Q_DECLARE_FLAGS(TmvCabExtractFilesOptions, TmvCabExtractFilesOption)

class TmvCabReader : public QObject {
public:
    // Every event's last parameter is an abort flag: setting it stops the extraction (ExtractFiles then
    // raises ESTCabinet "FDI aborted [0x000B]").
    using TmvCabinetInfoEvent =
        std::function<void(QObject *Sender, const QString &NextCabinetName, const QString &NextDiskName,
                           const QString &CabinetPath, uint16_t SetID, uint16_t CabinetNumber, bool &Abort)>;
    // TargetFileName may be changed; an empty one skips the file.
    using TmvCopyFileEvent = std::function<void(
        QObject *Sender, const QString &SourceFileName, uint32_t UncompressedSize, uint16_t DosDate,
        uint16_t DosTime, uint16_t Attributes, uint16_t FolderNumber, QString &TargetFileName, bool &Abort)>;
    using TmvCopyPartialFileEvent =
        std::function<void(QObject *Sender, const QString &SourceFileName, const QString &StartCabinetName,
                           const QString &StartDiskName, const QString &TargetFileName, bool &Abort)>;
    using TmvCloseFileEvent =
        std::function<void(QObject *Sender, const QString &SourceFileName, uint16_t DosDate, uint16_t DosTime,
                           uint16_t Attributes, uint16_t FolderNumber, bool &RunAfterExtract,
                           const QString &TargetFileName, bool &Abort)>;
    // CabinetPath may be changed to the folder where the cabinet lies.
    using TmvNextCabinetEvent =
        std::function<void(QObject *Sender, const QString &CabinetName, const QString &DiskName,
                           QString &CabinetPath, int CabError, bool &Abort)>;
    using TmvUnrecognizedNotifyEvent =
        std::function<void(QObject *Sender, FDINOTIFICATIONTYPE NotificationType,
                           FDINOTIFICATION &Notification, intptr_t &Result)>;
    using TmvCabEnumFilesCallback =
        std::function<void(const QString &FileName, uint32_t UncompressedSize, uint16_t FolderNumber,
                           uint16_t DosDate, uint16_t DosTime, uint16_t Attributes, bool &Abort)>;

    explicit TmvCabReader(QObject *AOwner = nullptr);
    ~TmvCabReader() override;

    // True when the file is a cabinet; aCabInfo gets what its header says. A file that cannot be opened
    // raises EOSError with the system's error.
    bool IsCabinet(const QString &aFileName, FDICABINETINFO &aCabInfo);
    // Extracts every file of the cabinet, and of the following cabinets of its set while they exist,
    // into aDstPath (created as needed). A failing step raises ESTCabinet. Each file is written into a
    // temporary file beside its target and renamed over the target only once it is complete, so a
    // failure leaves an existing file of that name as it was and no partial file behind.
    void ExtractFiles(const QString &aFileName, const QString &aDstPath,
                      TmvCabExtractFilesOptions anOptions = TmvCabExtractFilesOptions());
    // When the file is a cabinet, reads its file table and calls aCallback per entry in table order until
    // it sets abort. Answers whether the file is a cabinet.
    bool EnumFilesEntries(const QString &aFileName, const TmvCabEnumFilesCallback &aCallback);

    TmvCabReaderOptions Options;
    TmvCabinetInfoEvent OnCabinetInfo;
    TmvCopyFileEvent OnCopyFile;
    TmvCopyPartialFileEvent OnCopyPartialFile;
    TmvCloseFileEvent OnCloseFile;
    TmvNextCabinetEvent OnNextCabinet;
    TmvUnrecognizedNotifyEvent OnUnrecognizedNotify;

private:
    HFDI handle();
    intptr_t notify(FDINOTIFICATIONTYPE fdint, FDINOTIFICATION &pfdin);
    intptr_t copyFile(FDINOTIFICATION &pfdin);
    intptr_t closeFile(FDINOTIFICATION &pfdin);
    intptr_t nextCabinet(FDINOTIFICATION &pfdin);
    QString targetOf(const QString &sourceName) const;

    // The file callbacks handed to the cabinet library.
    static intptr_t fileOpen(const QByteArray &path, int oflag, int pmode);
    static unsigned fileRead(intptr_t hf, void *pv, unsigned cb);
    static unsigned fileWrite(intptr_t hf, const void *pv, unsigned cb);
    static int fileClose(intptr_t hf);
    static int64_t fileSeek(intptr_t hf, int64_t dist, int seektype);

    HFDI FHandle = nullptr;
    QString FFileName;
    QString FDstPath;
    QString FNextFileName;
    QString FNextDiskName;
    QString FCurrentFileName;
    QString FCurrentFileName2;
    bool FIsOnPartialFile = false;
    FDIERROR FReaderError = FDIERROR_NONE; // why the reader itself stopped a copy
    ERF FErf;
    StringList FSrcFileNames;
    StringList FDstFileNames;
    StringList FTmpFileNames; // the file being written for each target, in the same order
    void removeUnfinishedFiles();
};

} // namespace mv

Q_DECLARE_OPERATORS_FOR_FLAGS(mv::TmvCabReaderOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(mv::TmvCabExtractFilesOptions)
