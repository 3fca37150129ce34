// mvpdfhelper: renders DOCX documents to PDF with LibreOfficeKit. The office is loaded once and the
// process stays running, so every document after the first costs a fraction of a second.
//
// Usage: mvpdfhelper <office program folder> <profile folder> <work folder>
// The work folder is private to this helper (0700); the caller creates it and removes it with
// whatever a crash left behind.
//
// The frames on the pipes are defined in pdf/OfficeHelperProtocol.h. The helper answers 'H' (or 'E'
// and exits) once the office is loaded; then each request gets its answer, in order, and the office's
// callbacks of an editing session come between answers.
// Input events are queued by the office; what reads the document (GetSelection, PastePlain, Export)
// first waits until the office has dealt with them.
// The office writes diagnostics to stdout, so the protocol uses a private copy of the original stdout
// and fd 1 is pointed at stderr.
#define LOK_USE_UNSTABLE_API
#include <LibreOfficeKit/LibreOfficeKit.h>
#include <LibreOfficeKit/LibreOfficeKitEnums.h>
#include <LibreOfficeKit/LibreOfficeKitInit.h>

#include "platform/pdf/OfficeHelperProtocol.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

namespace proto = mv::officehelper;

int protoIn = 0;
int protoOut = -1;
std::string workDir;
// The office calls back from its own thread: one frame at a time on the pipe.
std::mutex outMutex;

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
    const std::lock_guard<std::mutex> lock(outMutex);
    char header[proto::headerSize];
    proto::putHeader(header, kind, uint32_t(payload.size()));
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
    // The PDF is read back and removed at once: flushing it to the disk first only waits for the disk.
    const int saved = doc->pClass->saveAs(doc, fileUrl(outPath).c_str(), "pdf", "NoFileSync");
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

// ---- The profile ---------------------------------------------------------------------------------------

// Settings the office reads from the profile when it loads. Each document opens in a frame of its own,
// and a frame as the office shows it by default builds the sidebar's panels on the office's main loop and
// a status bar that counts the words, which makes every PDF take about 1.7 times as long; nothing here
// shows either. The lock file beside each document only guards against other users of a folder that is
// private to this helper.
struct ProfileSetting {
    const char *path;  // the item's path
    const char *entry; // a <prop> or a <node>, named first
};
const ProfileSetting profileSettings[] = {
    // Window 10336 is the sidebar.
    {"/org.openoffice.Office.Views/Windows/org.openoffice.Office.Views:WindowType['swriter/10336']",
     R"(<prop oor:name="Visible" oor:op="fuse"><value>false</value></prop>)"},
    {"/org.openoffice.Office.Views/Windows/org.openoffice.Office.Views:WindowType['swriter/10336']/UserData",
     R"(<prop oor:name="Data" oor:op="fuse" oor:type="xs:string"><value>V2,H,0</value></prop>)"},
    {"/org.openoffice.Office.UI.WriterWindowState/UIElements/States",
     R"(<node oor:name="private:resource/statusbar/statusbar" oor:op="replace"><prop oor:name="Visible" )"
     R"(oor:op="fuse"><value>false</value></prop></node>)"},
    {"/org.openoffice.Office.Common/Misc",
     R"(<prop oor:name="UseLocking" oor:op="fuse"><value>false</value></prop>)"},
};

std::string settingLine(const ProfileSetting &setting)
{
    return std::string("<item oor:path=\"") + setting.path + "\">" + setting.entry + "</item>\n";
}

// How a line of the file that holds the same setting starts: up to the end of the name.
std::string settingKey(const ProfileSetting &setting)
{
    const std::string line = settingLine(setting);
    const std::string name = "oor:name=\"";
    return line.substr(0, line.find('"', line.find(name) + name.size()) + 1);
}

// Puts the settings into the profile's registrymodifications.xcu, where the office keeps one item per
// line, in place of earlier values of the same settings; a profile without a readable file gets a new
// one that holds only them. The office takes over whatever else it finds and writes the file anew later.
// Failing to write costs time only.
void applyProfileSettings(const std::string &profileDir)
{
    const std::string userDir = profileDir + "/user";
    ::mkdir(profileDir.c_str(), 0700);
    ::mkdir(userDir.c_str(), 0700);
    const std::string fileName = userDir + "/registrymodifications.xcu";
    std::string old;
    readFile(fileName, old);

    std::string items;
    std::vector<std::string> keys;
    for (const ProfileSetting &setting : profileSettings) {
        items += settingLine(setting);
        keys.push_back(settingKey(setting));
    }
    const std::string end = "</oor:items>";
    std::string kept;
    bool ended = false;
    size_t at = 0;
    while (at < old.size()) {
        size_t next = old.find('\n', at);
        next = next == std::string::npos ? old.size() : next + 1;
        const std::string line = old.substr(at, next - at);
        at = next;
        if (line.compare(0, end.size(), end) == 0) {
            ended = true;
            break;
        }
        const bool replaced = std::any_of(keys.begin(), keys.end(), [&line](const std::string &key) {
            return line.compare(0, key.size(), key) == 0;
        });
        if (!replaced)
            kept += line;
    }
    if (!ended) {
        kept = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
               "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    } else if (!kept.empty() && kept.back() != '\n') {
        kept += '\n';
    }
    const std::string updated = kept + items + end + "\n";
    if (updated == old)
        return;
    const std::string temporary = fileName + ".new";
    if (writeFile(temporary, updated) && ::rename(temporary.c_str(), fileName.c_str()) == 0)
        return;
    ::unlink(temporary.c_str());
}

// ---- The editing session ------------------------------------------------------------------------------

LibreOfficeKitDocument *session = nullptr;
// When the last input was handed over and when the office last called back.
std::atomic<int64_t> lastInputUs{0};
std::atomic<int64_t> lastCallbackUs{0};
// The office's own thread, which handles the posted input and calls back; 0 until it called back.
std::atomic<int> officeThread{0};

int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void markInput()
{
    lastInputUs = nowUs();
}

void sessionCallback(int type, const char *payload, void *)
{
    // Callbacks made during a request on this thread say nothing about the office's own.
    const int thread = int(::syscall(SYS_gettid));
    if (thread != ::getpid())
        officeThread = thread;
    lastCallbackUs = nowUs();
    sendFrame(proto::Callback, proto::callbackPayload(type, payload));
}

// Whether the office has dealt with the input posted last. It handles key and mouse events on its own
// thread, in order, and calls back when they change something. Input that changes nothing (Ctrl+End at
// the end, an arrow key at the edge) calls nothing back: then the office's thread, seen waiting without
// being run again for a few milliseconds, says it is done (posting input wakes it before the post
// returns, so a thread still waiting has taken it).
class InputWatch {
public:
    bool dealtWith()
    {
        if (lastCallbackUs.load() > lastInputUs.load())
            return true;
        bool waiting = false;
        long long runs = 0;
        if (!officeThreadState(waiting, runs))
            return false; // not known: only a callback or the time limit tells
        const int64_t now = nowUs();
        if (!waiting || runs != m_runs) {
            m_runs = runs;
            m_waitingSince = waiting ? now : 0;
            return false;
        }
        return m_waitingSince != 0 && now - m_waitingSince >= 3000;
    }

private:
    // From the system's view of the thread: whether it waits (sleeps), and how often it was run so far.
    static bool officeThreadState(bool &waiting, long long &runs)
    {
        const int thread = officeThread.load();
        if (thread == 0)
            return false;
        const std::string task = "/proc/self/task/" + std::to_string(thread);
        std::string stat;
        std::string schedule;
        if (!readFile(task + "/stat", stat) || !readFile(task + "/schedstat", schedule))
            return false;
        // "pid (name) state ...": the name may hold blanks and parentheses.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size())
            return false;
        waiting = stat[close + 2] == 'S';
        // "time on the processor, time waiting to run, times run".
        unsigned long long onCpu = 0;
        unsigned long long queued = 0;
        unsigned long long count = 0;
        if (std::sscanf(schedule.c_str(), "%llu %llu %llu", &onCpu, &queued, &count) != 3)
            return false;
        runs = (long long)count;
        return true;
    }

    long long m_runs = -1;
    int64_t m_waitingSince = 0;
};

// Waits until the office has dealt with the input posted so far and its callbacks have come (a short
// quiet after the last), a second at most.
void settle()
{
    const int64_t start = nowUs();
    InputWatch watch;
    for (;;) {
        const int64_t now = nowUs();
        if ((watch.dealtWith() && now - lastCallbackUs.load() >= 20000) || now - start >= 1000000)
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// Each key press, text and mouse button is handed over once the office dealt with the one before, as a
// keyboard would; an office that is slow to is waited for 300 ms at most.
void awaitInput()
{
    const int64_t start = nowUs();
    InputWatch watch;
    while (!watch.dealtWith() && nowUs() - start < 300000)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    // The rest of the callbacks of the same turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

int32_t intAt(const std::string &data, size_t index)
{
    return int32_t(proto::getWord(data.data() + index * 4));
}

void closeSession()
{
    if (session) {
        session->pClass->destroy(session);
        session = nullptr;
    }
}

bool openSession(LibreOfficeKit *office, const std::string &docx, std::string &message)
{
    closeSession();
    const std::string inPath = workDir + "/edit.docx";
    if (!writeFile(inPath, docx)) {
        message = "cannot write the document to the work folder";
        return false;
    }
    session = office->pClass->documentLoadWithOptions(office, fileUrl(inPath).c_str(), "");
    ::unlink(inPath.c_str());
    if (!session) {
        message = officeError(office, "the office cannot load the document");
        return false;
    }
    session->pClass->initializeForRendering(session, "{}");
    lastInputUs = lastCallbackUs = nowUs();
    session->pClass->registerCallback(session, sessionCallback, nullptr);
    long width = 0;
    long height = 0;
    session->pClass->getDocumentSize(session, &width, &height);
    message = std::to_string(width) + " " + std::to_string(height);
    return true;
}

// Exports the session's document; the bytes, or false with a message.
bool exportSession(LibreOfficeKit *office, const std::string &format, std::string &bytes, std::string &message)
{
    if (format != "pdf" && format != "docx") {
        message = "unknown export format";
        return false;
    }
    const std::string outPath = workDir + "/export." + format;
    ::unlink(outPath.c_str());
    settle();
    const int saved = session->pClass->saveAs(session, fileUrl(outPath).c_str(), format.c_str(), nullptr);
    if (!saved) {
        ::unlink(outPath.c_str());
        message = officeError(office, "the office cannot export the document");
        return false;
    }
    const bool read = readFile(outPath, bytes);
    ::unlink(outPath.c_str());
    if (!read || bytes.empty()) {
        message = "the office wrote nothing";
        return false;
    }
    return true;
}

// One request of the session; false when the stream cannot go on.
bool sessionRequest(LibreOfficeKit *office, char kind, const std::string &data)
{
    if (kind == proto::Open) {
        std::string message;
        return openSession(office, data, message) ? sendFrame(proto::DocumentSize, message)
                                                  : sendFrame(proto::Failed, message);
    }
    if (kind == proto::Close) {
        closeSession();
        return true;
    }
    if (!session) {
        // Input for a session that is gone is dropped; a question gets its answer.
        if (kind == proto::PaintTiles || kind == proto::GetSelection || kind == proto::Export)
            return sendFrame(proto::Failed, "no document is open for editing");
        return true;
    }
    switch (kind) {
    case proto::PaintTiles: {
        const size_t count = data.size() >= 4 ? size_t(uint32_t(intAt(data, 0))) : 0;
        if (data.size() != 4 + count * proto::tileWords * 4)
            return sendFrame(proto::Failed, "garbled tile request");
        std::string pixels;
        for (size_t i = 0; i < count; ++i) {
            const size_t tile = 1 + i * proto::tileWords;
            const int pw = intAt(data, tile);
            const int ph = intAt(data, tile + 1);
            if (pw <= 0 || ph <= 0 || pw > 4096 || ph > 4096)
                return sendFrame(proto::Failed, "tile size out of range");
            const size_t offset = pixels.size();
            pixels.resize(offset + size_t(pw) * size_t(ph) * 4);
            session->pClass->paintTile(session, reinterpret_cast<unsigned char *>(&pixels[offset]), pw, ph,
                                       intAt(data, tile + 2), intAt(data, tile + 3), intAt(data, tile + 4),
                                       intAt(data, tile + 5));
        }
        return sendFrame(proto::Pixels, pixels);
    }
    case proto::Key:
        if (data.size() == proto::keyRequestSize) {
            if (intAt(data, 0) == LOK_KEYEVENT_KEYINPUT) {
                awaitInput();
                markInput();
            }
            session->pClass->postKeyEvent(session, intAt(data, 0), intAt(data, 1), intAt(data, 2));
        }
        return true;
    case proto::Text:
        // Typed text goes in as the input method's text: Writer holds back characters that come as
        // keys while it sees more keys waiting, and loses the keys after them.
        awaitInput();
        markInput();
        session->pClass->postWindowExtTextInputEvent(session, 0, LOK_EXT_TEXTINPUT, data.c_str());
        session->pClass->postWindowExtTextInputEvent(session, 0, LOK_EXT_TEXTINPUT_END, data.c_str());
        return true;
    case proto::Mouse:
        if (data.size() == proto::mouseRequestSize) {
            if (intAt(data, 0) != LOK_MOUSEEVENT_MOUSEMOVE) {
                awaitInput();
                markInput();
            }
            session->pClass->postMouseEvent(session, intAt(data, 0), intAt(data, 1), intAt(data, 2),
                                            intAt(data, 3), intAt(data, 4), intAt(data, 5));
        }
        return true;
    case proto::GetSelection: {
        settle();
        char *used = nullptr;
        char *text = session->pClass->getTextSelection(session, data.c_str(), &used);
        const std::string answer = text ? text : "";
        std::free(text);
        std::free(used);
        return sendFrame(proto::Selection, answer);
    }
    case proto::PastePlain:
        settle();
        markInput();
        session->pClass->paste(session, "text/plain;charset=utf-8", data.data(), data.size());
        return true;
    case proto::Export: {
        std::string bytes;
        std::string message;
        return exportSession(office, data, bytes, message) ? sendFrame(proto::Bytes, bytes)
                                                           : sendFrame(proto::Failed, message);
    }
    case proto::PasteData:
    case proto::Command: {
        // Both carry a name and then the data after a NUL.
        const size_t nul = data.find('\0');
        if (nul == std::string::npos)
            return sendFrame(proto::Failed, "garbled request");
        const std::string name = data.substr(0, nul);
        const std::string rest = data.substr(nul + 1);
        settle();
        markInput();
        if (kind == proto::PasteData)
            session->pClass->paste(session, name.c_str(), rest.data(), rest.size());
        else
            session->pClass->postUnoCommand(session, name.c_str(), rest.c_str(), false);
        return true;
    }
    default:
        return sendFrame(proto::Failed, "unknown request");
    }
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
        sendFrame(proto::Failed, "usage: mvpdfhelper <office program folder> <profile folder> <work folder>");
        return 2;
    }
    const std::string programDir = argv[1];
    const std::string profileDir = argv[2];
    workDir = argv[3];
    ::umask(077);

    applyProfileSettings(profileDir);
    LibreOfficeKit *office = lok_init_2(programDir.c_str(), fileUrl(profileDir).c_str());
    if (!office) {
        sendFrame(proto::Failed, "cannot load the office from " + programDir);
        return 2;
    }
    std::string version = "LibreOfficeKit";
    if (office->pClass->getVersionInfo) {
        if (char *info = office->pClass->getVersionInfo(office)) {
            version = info;
            std::free(info);
        }
    }
    if (!sendFrame(proto::Ready, version))
        _exit(1);

    for (;;) {
        char header[proto::headerSize];
        if (!readFully(protoIn, header, sizeof header))
            break; // the caller is gone
        const uint32_t len = proto::payloadLength(header);
        if (header[0] == proto::Quit)
            break;
        if (!proto::isRequest(header[0]) || len > proto::maxRequestSize) {
            sendFrame(proto::Failed, "unknown or oversized request");
            break; // the stream cannot be trusted any more
        }
        std::string docx(len, '\0');
        if (!readFully(protoIn, docx.data(), len))
            break;
        if (header[0] != proto::Render) {
            if (!sessionRequest(office, char(header[0]), docx))
                break;
            continue;
        }
        std::string pdf;
        std::string message;
        const bool ok = render(office, docx, pdf, message);
        if (!(ok ? sendFrame(proto::Bytes, pdf) : sendFrame(proto::Failed, message)))
            break;
    }
    clearWorkDir();
    // Tearing the office down takes long and sometimes hangs; the operating system cleans up.
    _exit(0);
}
