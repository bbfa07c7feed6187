/*
 * Turns the command's arguments into one flat list of inputs, kept in argument order. Each
 * argument is tried as an unmatched pattern, then a disc image, then a single file, and what
 * remains is a folder searched recursively. A failure makes the result false but does not stop the
 * loop, so inputs found before and after it stay in the list. Per-package folders are added to the
 * finished list in a separate step.
 */
#include "input_files.h"

#include <cstdio>

#include "host_files.h"

namespace {

// `open` stays empty here, which makes the walk open the input by its path.
FoundInput found_input(const std::string &path, const std::string &shown, const std::string &subfolder) {
    FoundInput input;
    input.path = path;
    input.shown = shown;
    input.subfolder = subfolder;
    input.base_name = base_name_of(path);
    input.file_name = file_name_of(path);
    input.failed = "cannot open " + path;
    return input;
}

// Every .PKG and .TMZ file under folder, `below` being its path under the
// folder argument.
bool find_inputs(const std::string &folder, const std::string &below, std::vector<FoundInput> &found) {
    std::vector<FolderItem> items;
    std::string error;
    if (!read_folder(folder, items, error)) {
        fprintf(stderr, "paco: cannot read folder %s: %s\n", folder.c_str(), error.c_str());
        return false;
    }
    bool ok = true;
    for (const FolderItem &item : items) {
        const std::string path = join_path(folder, item.name);
        // The recursive call stands left of && so that it runs even after an earlier folder
        // failed; swapped, one unreadable folder would hide the rest.
        if (item.is_folder) ok = find_inputs(path, below + item.name + folder_separator, found) && ok;
        else if (is_package_name(item.name)) found.push_back(found_input(path, below + item.name, below));
    }
    return ok;
}

}  // namespace

// A package on a disc image: read from the image when it is walked, named
// by its place on the disc, its output names made from its name there.
FoundInput staged_input(const StagedPackage &p) {
    FoundInput input;
    input.path = p.image + "/" + p.entry.path;
    input.shown = p.entry.path;
    input.subfolder = p.subfolder;
    input.base_name = base_name_of(p.entry.name);
    input.file_name = p.entry.name;
    input.failed = p.image + ": " + p.entry.path;
    // The lambda captures the package by value, so it stays valid when the staging vector grows
    // and reallocates for a later image.
    input.open = [p](std::vector<uint8_t> &held, std::string &error) { return open_staged_package(p, held, error); };
    return input;
}

bool expand_arguments(const std::vector<std::string> &arguments, std::vector<FoundInput> &inputs,
                      DiscStaging &staging, bool say_empty) {
    bool ok = true;
    for (const std::string &argument : arguments) {
        if (is_unmatched_pattern(argument)) {
            fprintf(stderr, "paco: no file matches %s\n", argument.c_str());
            ok = false;
            continue;
        }
        if (!is_folder(argument) && is_disc_image_file(argument)) {
            // Staging may already hold packages of earlier images; starting at the old size adds
            // only this image's.
            const size_t before = staging.packages.size();
            ok = stage_disc_packages(argument, staging) && ok;
            for (size_t i = before; i < staging.packages.size(); i++)
                inputs.push_back(staged_input(staging.packages[i]));
            continue;
        }
        // A file named directly is taken whatever its ending, and is not opened here.
        if (!is_folder(argument)) {
            inputs.push_back(found_input(argument, argument, ""));
            continue;
        }
        const size_t before = inputs.size();
        ok = find_inputs(argument, "", inputs) && ok;
        if (inputs.size() == before && say_empty) fprintf(stderr, "paco: no .PKG or .TMZ file under %s\n", argument.c_str());
    }
    return ok;
}

std::string package_folder(const std::string &file_name, bool per_package) {
    return per_package ? file_name + folder_separator : "";
}

// This appends to the subfolder, so a second call with per_package set would nest the folder
// twice.
void give_each_package_a_folder(std::vector<FoundInput> &inputs, bool per_package) {
    for (FoundInput &input : inputs) input.subfolder += package_folder(input.file_name, per_package);
}
