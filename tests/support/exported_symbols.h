// The symbols a shared object exports, as the dynamic linker sees them
// (nm -D --defined-only), without the ones the static linker defines in
// every shared object (the ends of its sections, the init and fini hooks),
// which are not the object's code.
#ifndef TRELK_TEST_EXPORTED_SYMBOLS_H
#define TRELK_TEST_EXPORTED_SYMBOLS_H

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

// Name to nm's type letter ("T": a function in the object's own text).
// *output receives what nm printed; an empty map with ok false when nm
// failed.
inline std::map<std::string, std::string>
exported_symbols(const std::string& path, std::string* output, bool* ok)
{
    static const std::set<std::string> kLinkerSymbols = {"_init", "_fini", "_edata", "_end",
        "__bss_start", "_DYNAMIC", "_GLOBAL_OFFSET_TABLE_"};
    std::map<std::string, std::string> symbols;
    output->clear();
    const std::string command = "nm -D --defined-only '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == NULL) {
        *ok = false;
        return symbols;
    }
    char buffer[512];
    while (fgets(buffer, sizeof(buffer), pipe) != NULL)
        *output += buffer;
    *ok = pclose(pipe) == 0;
    std::istringstream lines(*output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name))
            continue;
        name = name.substr(0, name.find('@'));
        if (kLinkerSymbols.count(name) == 0)
            symbols[name] = type;
    }
    return symbols;
}

#endif // TRELK_TEST_EXPORTED_SYMBOLS_H
