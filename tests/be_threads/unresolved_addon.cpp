// An add-on that needs a function no library provides, so that the
// loader refuses it when it binds every symbol at load time.
extern "C" int be_test_symbol_nobody_defines();

extern "C" __attribute__((visibility("default"))) int be_test_unresolved_call()
{
    return be_test_symbol_nobody_defines();
}
