// A stand-in web browser for the end-to-end test: the Wine prefix registers it for ".html", and
// it appends the command line the shell started it with (the ANSI code page's bytes) and CR LF
// to opened.txt beside itself, then ends.
#include <cstdio>
#include <string>

#include <windows.h>

int main()
{
    char self[MAX_PATH];
    const DWORD length = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string log(self, length);
    log = log.substr(0, log.find_last_of('\\') + 1) + "opened.txt";
    std::FILE* file = std::fopen(log.c_str(), "ab");
    if (!file)
        return 1;
    const char* line = ::GetCommandLineA();
    std::fwrite(line, 1, std::char_traits<char>::length(line), file);
    std::fwrite("\r\n", 1, 2, file);
    return std::fclose(file) == 0 ? 0 : 1;
}
