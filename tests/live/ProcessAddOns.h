// The add-ons of the test process, loaded once from the build's add-on
// folder: their factories (and the panels they own) stay until the
// process ends, as in trelk, which never deletes them.
#ifndef TRELK_TEST_PROCESS_ADD_ONS_H
#define TRELK_TEST_PROCESS_ADD_ONS_H

#include <AddOns.h>

#include <gtest/gtest.h>

inline AddOns& process_add_ons()
{
    static AddOns* sAddOns = [] {
        AddOns* addOns = new AddOns;
        EXPECT_EQ(addOns->LoadFolder(TRELK_BUILD_ADDON_DIR), B_OK);
        return addOns;
    }();
    return *sAddOns;
}

#endif
