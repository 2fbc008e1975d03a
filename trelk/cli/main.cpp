// trelk: the command-line host.
#include <AddOns.h>
#include <TrackBoost.h>

#include <CLI/CLI.hpp>

#include <cstdio>

#ifndef TRELK_VERSION
#define TRELK_VERSION "0.0.0"
#endif

namespace {

int list_add_ons(const std::string& folder)
{
    AddOns addOns;
    status_t status = addOns.LoadFolder(folder);
    if (status != B_OK) {
        fprintf(stderr, "trelk: cannot read the add-on folder %s\n", folder.c_str());
        return 3;
    }
    printf("add-ons in %s:\n", folder.c_str());
    for (const AddOns::Entry& entry : addOns.Entries()) {
        printf("  %-12s model %-3d %s\n", AddOns::KindName(entry.factory).c_str(),
               static_cast<int>(entry.factory->model), entry.path.c_str());
    }
    for (const AddOns::Failure& failure : addOns.Failures())
        printf("  (skipped %s: %s)\n", failure.path.c_str(), failure.reason.c_str());
    if (addOns.Entries().empty())
        printf("  none\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"trelk: renders songs through Trelk track add-ons"};
    app.set_version_flag("--version", "trelk " TRELK_VERSION);
    std::string addOnFolder = AddOns::DefaultFolder();
    app.add_option("--add-ons", addOnFolder, "folder the add-ons are loaded from");
    app.require_subcommand(0, 1);
    CLI::App* addOnsCommand = app.add_subcommand("add-ons", "list the add-ons found");

    CLI11_PARSE(app, argc, argv);

    if (addOnsCommand->parsed())
        return list_add_ons(addOnFolder);
    printf("%s", app.help().c_str());
    return 0;
}
