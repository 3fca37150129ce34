#pragma once
// Reading the system's font configuration is a good part of the program's start, and nothing else needs
// it before the first text is measured. It is read on a thread of its own while the application object,
// the modules and the database start, and waited for before the first window is built.
#include <thread>

namespace mv {

class FontConfigurationPreload {
public:
    FontConfigurationPreload();
    ~FontConfigurationPreload();
    FontConfigurationPreload(const FontConfigurationPreload &) = delete;
    FontConfigurationPreload &operator=(const FontConfigurationPreload &) = delete;

    // Returns once the configuration is read. Qt reads it itself when it comes first, so a text measured
    // before this is only slower, never wrong.
    void wait();

private:
    std::thread m_thread;
};

} // namespace mv
