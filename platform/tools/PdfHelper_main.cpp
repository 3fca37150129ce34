// mvpdfhelper: renders DOCX documents to PDF with LibreOfficeKit. The office is loaded once and the
// process stays running, so every document after the first costs a fraction of a second.
//
// Usage: mvpdfhelper <office program folder> <profile folder> <work folder>
// The work folder is private to this helper (0700); the caller creates it and removes it with
// whatever a crash left behind.
//
// Protocol on the pipes (numbers are 32-bit big-endian):
//   helper -> caller at start:  'H' len text   office loaded (text: version)   or 'E' len message, then exit
//   caller -> helper:           'R' len docx   render this document             or 'Q' 0, quit
//   helper -> caller:           'O' len pdf    rendered                        or 'E' len message
// The office writes diagnostics to stdout, so the protocol uses a private copy of the original stdout
// and fd 1 is pointed at stderr.
#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.h>
#include <LibreOfficeKit/LibreOfficeKitInit.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A document larger than this is refused; DOCX letters are a few hundred kilobytes.
constexpr uint32_t maxRequestSize = 256u * 1024u * 1024u;

int protoIn = 0;
int protoOut = -1;
std::string workDir;

bool readFully(int fd, void *buffer, size_t count)
{
    auto *p = static_cast<char *>(buffer);
    while (count > 0) {
        const ssize_t n = ::read(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= size_t(n);
    }
    return true;
}

bool writeFully(int fd, const void *buffer, size_t count)
{
    const auto *p = static_cast<const char *>(buffer);
    while (count > 0) {
        const ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= size_t(n);
    }
    return true;
}

bool sendFrame(char kind, const std::string &payload)
{
    const auto len = uint32_t(payload.size());
    const unsigned char header[5] = {static_cast<unsigned char>(kind), static_cast<unsigned char>(len >> 24),
                                     static_cast<unsigned char>(len >> 16),
                                     static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)};
    return writeFully(protoOut, header, sizeof header) &&
           writeFully(protoOut, payload.data(), payload.size());
}

// file:// URL of an absolute path, every byte outside the unreserved set percent-encoded.
std::string fileUrl(const std::string &path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

bool writeFile(const std::string &path, const std::string &data)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = writeFully(fd, data.data(), data.size());
    return ::close(fd) == 0 && ok;
}

bool readFile(const std::string &path, std::string &data)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    data.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, size_t(n));
    }
    ::close(fd);
    return true;
}

void clearWorkDir()
{
    ::unlink((workDir + "/in.docx").c_str());
    ::unlink((workDir + "/out.pdf").c_str());
}

std::string officeError(LibreOfficeKit *office, const char *fallback)
{
    std::string message = fallback;
    if (char *error = office->pClass->getError(office)) {
        if (*error)
            message += std::string(": ") + error;
        if (office->pClass->freeError)
            office->pClass->freeError(error);
        else
            std::free(error);
    }
    return message;
}

// Renders one document; answers the PDF bytes, or false with a message.
bool render(LibreOfficeKit *office, const std::string &docx, std::string &pdf, std::string &message)
{
    const std::string inPath = workDir + "/in.docx";
    const std::string outPath = workDir + "/out.pdf";
    ::unlink(outPath.c_str());
    if (!writeFile(inPath, docx)) {
        message = "cannot write the document to the work folder";
        return false;
    }
    LibreOfficeKitDocument *doc =
        office->pClass->documentLoadWithOptions(office, fileUrl(inPath).c_str(), "");
    ::unlink(inPath.c_str());
    if (!doc) {
        message = officeError(office, "the office cannot load the document");
        return false;
    }
    const int saved = doc->pClass->saveAs(doc, fileUrl(outPath).c_str(), "pdf", nullptr);
    doc->pClass->destroy(doc);
    if (!saved) {
        ::unlink(outPath.c_str());
        message = officeError(office, "the office cannot export the document as PDF");
        return false;
    }
    const bool read = readFile(outPath, pdf);
    ::unlink(outPath.c_str());
    if (!read || pdf.compare(0, 5, "%PDF-") != 0) {
        message = "the office wrote no PDF";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Keep the protocol channel away from whatever the office prints.
    protoOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (protoOut < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);

    if (argc != 4) {
        sendFrame('E', "usage: mvpdfhelper <office program folder> <profile folder> <work folder>");
        return 2;
    }
    const std::string programDir = argv[1];
    const std::string profileDir = argv[2];
    workDir = argv[3];
    ::umask(077);

    LibreOfficeKit *office = lok_init_2(programDir.c_str(), fileUrl(profileDir).c_str());
    if (!office) {
        sendFrame('E', "cannot load the office from " + programDir);
        return 2;
    }
    std::string version = "LibreOfficeKit";
    if (office->pClass->getVersionInfo) {
        if (char *info = office->pClass->getVersionInfo(office)) {
            version = info;
            std::free(info);
        }
    }
    if (!sendFrame('H', version))
        _exit(1);

    for (;;) {
        unsigned char header[5];
        if (!readFully(protoIn, header, sizeof header))
            break; // the caller is gone
        const uint32_t len = uint32_t(header[1]) << 24 | uint32_t(header[2]) << 16 |
                             uint32_t(header[3]) << 8 | uint32_t(header[4]);
        if (header[0] == 'Q')
            break;
        if (header[0] != 'R' || len > maxRequestSize) {
            sendFrame('E', "unknown or oversized request");
            break; // the stream cannot be trusted any more
        }
        std::string docx(len, '\0');
        if (!readFully(protoIn, docx.data(), len))
            break;
        std::string pdf;
        std::string message;
        const bool ok = render(office, docx, pdf, message);
        if (!(ok ? sendFrame('O', pdf) : sendFrame('E', message)))
            break;
    }
    clearWorkDir();
    // Tearing the office down takes long and sometimes hangs; the operating system cleans up.
    _exit(0);
}
