// The add-on that the image tests load: one function and one variable,
// both under plain C names.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) int32_t be_test_addon_sum(int32_t a, int32_t b)
{
    return a + b;
}

__attribute__((visibility("default"))) int32_t be_test_addon_value = 1978;

}
