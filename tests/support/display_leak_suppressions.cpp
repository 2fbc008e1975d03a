// For test programs that draw text: cairo's fonts come from fontconfig,
// which keeps what it allocates for the life of the process, and the
// address sanitizer's leak check cannot tell that from a leak of ours. Its
// allocations alone are left out of the check; everything else is still
// checked.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
