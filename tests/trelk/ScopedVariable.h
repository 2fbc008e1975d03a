// An environment variable set for one scope, which the programs a test
// runs inherit; null unsets it for the scope. Its value before comes back
// at the end.
#ifndef TRELK_TEST_SCOPED_VARIABLE_H
#define TRELK_TEST_SCOPED_VARIABLE_H

#include <cstdlib>
#include <optional>
#include <string>

class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : fName(name)
    {
        if (const char* before = getenv(name))
            fBefore = before;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (fBefore)
            setenv(fName, fBefore->c_str(), 1);
        else
            unsetenv(fName);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* fName;
    std::optional<std::string> fBefore;
};

// While one lives, the address-sanitizer build runs the programs a test
// starts without the leak check (for plug-ins whose own leaks cannot be
// told from ours once their image is unloaded); the options are as they
// were after.
class NoLeakCheck {
public:
    NoLeakCheck() : fOptions("ASAN_OPTIONS", _Options().c_str()) {}

private:
    static std::string _Options()
    {
        const char* options = getenv("ASAN_OPTIONS");
        return std::string(options != nullptr ? options : "") + " detect_leaks=0";
    }

    ScopedVariable fOptions;
};

#endif
